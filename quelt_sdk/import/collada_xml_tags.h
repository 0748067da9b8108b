#pragma once

// The Collada checks read a file's tags before Assimp does, as the XML
// parser under Assimp's Collada reader would give them, without building a
// tree of the file: a file of any size is streamed in one pass.

#include "quelt_sdk/import/text_until_nul.h"

#include <cstdint>
#include <fstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

// Element names past this length are no element the checks look for; only
// their start is kept.
inline constexpr std::size_t maxXmlNameKept = 64;
// Attribute values past this length are no number or id of an array the
// accessor check looks for; only their start is kept.
inline constexpr std::size_t maxXmlValueKept = 4096;

// Whether Assimp takes the file for Collada: by its ".dae" or ".xml"
// extension, or a "<collada" in any case near its start. The stream is
// left at its start.
bool isColladaFile(std::string const& path, std::ifstream& in);

// The tags of an XML text in order, with the attributes of each; comments,
// character data and declarations are stepped over.
class XmlTags {
public:
    // Values are kept up to valueKept characters.
    explicit XmlTags(std::streambuf& in, std::size_t valueKept = maxXmlValueKept) : in(in), valueKept(valueKept) {}

    struct Tag {
        std::string name;
        bool closing = false;     // </name>
        bool selfClosing = false; // <name/>
        std::vector<std::pair<std::string, std::string>> attributes;

        // The first of two attributes of one name is the one read; null
        // where the tag has none of the name.
        std::string const* attribute(char const* wanted) const;
    };

    // False at the end of the text, or where it stops being XML.
    bool next(Tag& tag);

    // The first character of the text before the tag `next` gave last that
    // is none of those an index list is written with (digits, signs, spaces
    // and line ends, as Assimp's reader steps over them), references
    // replaced; 0 when there is none.
    int textStray() const { return strayCharacter; }
    // The sum of the numbers in that text, each read as Assimp reads a count
    // (digits into 32 bits, wrapping), saturated.
    std::uint64_t textNumberSum() const { return numberSum; }

private:
    void endNumber();
    void noteText(int c);
    bool skipPast(char const* end);
    std::string word();
    void spaces();
    bool attributes(Tag& tag);

    TextUntilNul in;
    std::size_t valueKept;
    int strayCharacter = 0;
    std::uint64_t numberSum = 0;
    std::uint32_t number = 0; // the number being read, wrapping as Assimp's
};

} // namespace tq::quelt_sdk
