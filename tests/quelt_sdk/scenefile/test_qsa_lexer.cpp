// The qsa lexer: token kinds and texts, group normalisation, positions, the
// end of the text in every form it can take, the file source, and a fuzz pass
// over random and mutated bytes.

#include "quelt_sdk/scenefile/qsa_lexer.h"

#include "core/math/tq_random.h"
#include "tests/core/io/io_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tq::quelt_sdk::impl::FileLexer;
using tq::quelt_sdk::impl::Lexer;
using tq::quelt_sdk::impl::StringLexer;
using tq::quelt_sdk::impl::Token;

namespace {

// "kind:text" per token up to the first End token, which is included.
std::vector<std::string> lex(Lexer& lexer)
{
    std::vector<std::string> out;
    for (int guard = 0; guard < 10000; ++guard) {
        Token const t = lexer.nextToken();
        out.push_back(std::to_string(t.type) + ":" + t.text.buf());
        if (t.type == Token::End || t.type == Token::Invalid)
            break;
    }
    return out;
}

std::vector<std::string> lex(std::string const& text)
{
    StringLexer lexer(tq::String(text.c_str(), text.size()));
    return lex(lexer);
}

struct TokenCase {
    char const* text;
    std::vector<std::string> tokens;
};

void PrintTo(TokenCase const& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class QsaLexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(QsaLexerTokens, KindsAndTexts)
{
    EXPECT_EQ(lex(GetParam().text), GetParam().tokens);
}

// Kinds: 0 end, 1 invalid, 2 identifier, 3 integer, 4 real, 5 comment,
// 6 braces, 7 parens, 8 brackets, 9 string, 15 dot, 18 semicolon, 29 equals,
// 30 plus, 33 bar, 35 true, 36 false, 37 null.
INSTANTIATE_TEST_SUITE_P(
    Table, QsaLexerTokens,
    ::testing::Values(
        TokenCase{"", {"0:EOF"}},
        TokenCase{"a.b", {"2:a", "15:.", "2:b", "0:EOF"}},
        TokenCase{"abc_12 _x", {"2:abc_12", "2:_x", "0:EOF"}},
        // Numbers: the lexer only gathers number bytes; a real needs . f n a i.
        TokenCase{"1.5 12abc 12x", {"4:1.5", "4:12abc", "3:12", "2:x", "0:EOF"}},
        TokenCase{"1e5 -inf -nan 1.0f 2F 7u 1-2", {"3:1e5", "4:-inf", "4:-nan", "4:1.0f", "4:2F", "3:7u", "3:1-2", "0:EOF"}},
        TokenCase{".5 +1 0x1f", {"15:.", "3:5", "30:+", "3:1", "3:0", "2:x1f", "0:EOF"}},
        // Unsigned spellings of infinity and NaN are names, as node names are.
        TokenCase{"inf nan inff", {"2:inf", "2:nan", "2:inff", "0:EOF"}},
        TokenCase{"True FALSE Null nullx", {"35:true", "36:false", "37:null", "2:nullx", "0:EOF"}},
        TokenCase{"x |= y;", {"2:x", "33:|", "29:=", "2:y", "18:;", "0:EOF"}},
        TokenCase{"'*,/:\\", {"19:'", "32:*", "16:,", "21:/", "17::", "22:\\", "0:EOF"}},
        // Strings keep their quotes and escapes; a pair of backslashes does
        // not escape the quote after it.
        TokenCase{R"("a b" "q\"x" "e\\" "")", {R"(9:"a b")", R"(9:"q\"x")", R"(9:"e\\")", R"(9:"")", "0:EOF"}},
        TokenCase{"\"two\nlines\"", {"9:\"two\nlines\"", "0:EOF"}},
        // Comments run to a line break or the end.
        TokenCase{"# one\r\n#two", {"5:# one", "5:#two", "0:EOF"}},
        // Groups: separators and white space squeezed, nesting flattened.
        TokenCase{"((1,2),(3,4))", {"7:(1 2 3 4)", "0:EOF"}},
        TokenCase{"( 1, 2 ,3 )", {"7:(1 2 3)", "0:EOF"}},
        TokenCase{"(1,,2) ( ) (1,)", {"7:(1 2)", "7:()", "7:(1)", "0:EOF"}},
        TokenCase{"{1 [2 3]} {(1,2),\n\t(3,4)}", {"6:{1 2 3}", "6:{1 2 3 4}", "0:EOF"}},
        TokenCase{"{.1.4.8.ab12}", {"6:{.1.4.8.ab12}", "0:EOF"}},
        // Bracket groups stay as written, without nesting.
        TokenCase{"[ 3 ] [] [*] [[2]", {"8:[ 3 ]", "8:[]", "8:[*]", "8:[[2]", "0:EOF"}},
        // Invalid bytes: outside groups and inside them.
        TokenCase{"$", {"1:INVALID TOKEN (1,0): '$'"}},
        TokenCase{"a )", {"2:a", "1:INVALID TOKEN (1,2): ')'"}},
        TokenCase{"(1 x)", {"1:INVALID PAREN LIST TOKEN (1,3): 'x'"}},
        TokenCase{"{1;}", {"1:INVALID BRACE LIST TOKEN (1,2): ';'"}},
        TokenCase{"[a]", {"1:INVALID BRACKET LIST TOKEN (1,1): 'a'"}},
        // Open strings and groups end the text.
        TokenCase{"x \"abc", {"2:x", "0:UNEXPECTED EOF while parsing STRING"}},
        TokenCase{"\"q\\\"", {"0:UNEXPECTED EOF while parsing STRING"}},
        TokenCase{"(1 2", {"0:UNEXPECTED EOF while parsing PARENS"}},
        TokenCase{"{1", {"0:UNEXPECTED EOF while parsing BRACES"}},
        TokenCase{"[1", {"0:UNEXPECTED EOF while parsing BRACKETS"}},
        // Bytes outside printable ASCII are white space between tokens.
        TokenCase{"a\t\r\x7f\xc3\xa9" "b", {"2:a", "2:b", "0:EOF"}},
        // 0xFF ends the text wherever it stands: also inside a string.
        TokenCase{"a \xff b", {"2:a", "0:EOF"}},
        TokenCase{"\"ab\xff" "cd\"", {"0:UNEXPECTED EOF while parsing STRING"}},
        TokenCase{"(1 \xff 2)", {"0:UNEXPECTED EOF while parsing PARENS"}}));

// Line and column of a token are those of its last byte; only '\n' counts
// as a line break, and a tab or '\r' is one column.
TEST(QsaLexer, PositionsAfterCrLfAndTabs)
{
    StringLexer lexer("ab\r\n\tcd = 12;\n\n  \"x\ny\"");
    struct Where {
        std::string text;
        int line;
        int column;
    };
    std::vector<Where> const expected = {
        {"ab", 1, 2}, {"cd", 2, 3}, {"=", 2, 5}, {"12", 2, 8}, {";", 2, 9}, {"\"x\ny\"", 5, 2}, {"EOF", 5, 2}};
    for (Where const& w : expected) {
        Token const t = lexer.nextToken();
        EXPECT_EQ(t.text.buf(), w.text);
        EXPECT_EQ(t.line, w.line) << w.text;
        EXPECT_EQ(t.column, w.column) << w.text;
    }
}

TEST(QsaLexer, EndTokensKeepComing)
{
    StringLexer lexer("x");
    EXPECT_EQ(lexer.nextToken().type, Token::Identifier);
    for (int i = 0; i < 3; ++i) {
        Token const t = lexer.nextToken();
        EXPECT_EQ(t.type, Token::End);
        EXPECT_STREQ(t.text.buf(), "EOF");
        EXPECT_EQ(t.column, 1);
    }
    // A string source reports no progress.
    EXPECT_EQ(lexer.pos(), 0u);
    EXPECT_EQ(lexer.len(), 0u);
}

TEST(QsaLexer, FileSourceReadsTheSameTokens)
{
    tq_test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const text = "# quelt scene\nblob b1:\n  .v = vec3(1, 2, 3);\n  .w[2] = \"s\";\xff ignored";
    std::string const path = dir.file("scene.qsa");
    tq::test::putFile(path, text);

    tq::File file;
    ASSERT_TRUE(file.open(path.c_str(), tq::File::Mode::Read, tq::File::Format::Text));
    FileLexer lexer(file);
    EXPECT_EQ(lexer.len(), text.size());
    std::vector<std::string> const tokens = lex(lexer);
    EXPECT_EQ(tokens, lex(text));
    EXPECT_EQ(tokens.back(), "0:EOF");
    // Nothing past the 0xFF byte was read.
    EXPECT_EQ(lexer.pos(), text.find('\xff') + 1);
}

// Random and mutated bytes: the lexer must end, never produce more tokens
// than there are bytes, never make a token longer than the text, and keep
// answering End once it has. Run under the sanitizer build as well.
TEST(QsaLexer, FuzzRandomAndMutatedBytes)
{
    std::vector<std::string> const seeds = {
        "# quelt scene\n# version: 20260424\nblob b1:\n  .gain = 2.5f;\n  .tint = rgba(0.2 0.4 0.6);\n",
        "  .weights[3] = 0.5f;\n  .opts.mode = \"fast \\\" q\";\n  .other = b2;\n  .col |= b2.color;\n",
        "mesh m: .p = vec3f[2]{(1,2,3),(4,5,6)}; .b = byte[4]{.1.4.24.789c636060606000000400c1};",
        "define t; with t: .x[*] = {1 [2 3]}; remove m; x = -inf; y = 1e5; z = [ 4 ];",
    };
    tq::PcgRng rng(20260424);
    auto check = [](std::string const& bytes) {
        StringLexer lexer(tq::String(bytes.c_str(), bytes.size()));
        std::size_t count = 0;
        Token t;
        do {
            t = lexer.nextToken();
            ASSERT_LE(t.text.len(), std::max<std::size_t>(bytes.size(), 64)) << bytes;
            ASSERT_LE(++count, bytes.size() + 1) << bytes;
        } while (t.type != Token::End && t.type != Token::Invalid);
        if (t.type == Token::End) {
            EXPECT_EQ(lexer.nextToken().type, Token::End);
        }
    };
    for (int round = 0; round < 1500; ++round) {
        std::string bytes(rng.uniformUInt(96), '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng.uniformUInt(256));
        check(bytes);

        std::string mutated = seeds[rng.uniformUInt(static_cast<uint32_t>(seeds.size()))];
        for (uint32_t edits = 1 + rng.uniformUInt(6); edits > 0 && !mutated.empty(); --edits) {
            uint32_t const at = rng.uniformUInt(static_cast<uint32_t>(mutated.size()));
            switch (rng.uniformUInt(3)) {
            case 0: mutated[at] = static_cast<char>(rng.uniformUInt(256)); break;
            case 1: mutated.erase(at, 1 + rng.uniformUInt(8)); break;
            default: mutated.insert(at, 1, "\"([{}])#;.|=\xff"[rng.uniformUInt(13)]); break;
            }
        }
        check(mutated);
        check(mutated.substr(0, rng.uniformUInt(static_cast<uint32_t>(mutated.size()) + 1)));
    }
}

} // namespace
