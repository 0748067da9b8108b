#include "usd/sdk/tf/tf_token.h"

#include <array>
#include <mutex>
#include <unordered_set>

namespace tq::usd {

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Shards keep threads that intern different texts from waiting on each other.
constexpr std::size_t kShardCount = 64;

struct Shard {
    std::mutex mutex;
    // Node-based: an entry's address survives every later insertion.
    std::unordered_set<std::string, TextHash, TextEqual> texts;
};

std::array<Shard, kShardCount>& table()
{
    // Allocated once and never destroyed, so tokens held by statics stay valid
    // while other statics are torn down.
    static auto* shards = new std::array<Shard, kShardCount>;
    return *shards;
}

std::string const& emptyText()
{
    static auto* text = new std::string;
    return *text;
}

bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
unsigned char lowerAscii(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

} // namespace

TfToken::TfToken(std::string_view text)
{
    if (text.empty())
        return;
    std::size_t const hash = TextHash{}(text);
    Shard& shard = table()[hash % kShardCount];
    std::lock_guard lock(shard.mutex);
    auto it = shard.texts.find(text);
    if (it == shard.texts.end())
        it = shard.texts.emplace(text).first;
    entry_ = &*it;
}

std::string const& TfToken::GetString() const noexcept
{
    return entry_ ? *entry_ : emptyText();
}

bool TfDictionaryLessThan::operator()(std::string_view a, std::string_view b) const noexcept
{
    // The first difference that only case or leading zeros make decides when
    // nothing else does: 0 none yet, -1 a first, +1 b first.
    int tie = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto const ca = static_cast<unsigned char>(a[i]);
        auto const cb = static_cast<unsigned char>(b[j]);
        if (isDigit(ca) && isDigit(cb)) {
            std::size_t const runA = i, runB = j;
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t const sigA = i, sigB = j;
            while (i < a.size() && isDigit(static_cast<unsigned char>(a[i])))
                ++i;
            while (j < b.size() && isDigit(static_cast<unsigned char>(b[j])))
                ++j;
            std::string_view const numA = a.substr(sigA, i - sigA);
            std::string_view const numB = b.substr(sigB, j - sigB);
            if (numA.size() != numB.size())
                return numA.size() < numB.size();
            if (int const c = numA.compare(numB); c != 0)
                return c < 0;
            if (tie == 0 && (i - runA) != (j - runB))
                tie = (i - runA) < (j - runB) ? -1 : 1;
            continue;
        }
        unsigned char const la = lowerAscii(ca), lb = lowerAscii(cb);
        if (la != lb)
            return la < lb;
        if (tie == 0 && ca != cb)
            tie = ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    bool const aDone = i >= a.size(), bDone = j >= b.size();
    if (aDone != bDone)
        return aDone;
    return tie < 0;
}

} // namespace tq::usd
