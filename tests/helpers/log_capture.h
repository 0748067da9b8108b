#pragma once

// Collects what the log delivers while it lives, for tests that check which
// messages an operation reports.

#include "core/tq_logging.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tq_test {

class LogCapture {
public:
    LogCapture()
    {
        tq::flushStartupMessages();
        tq::logNewLine(); // a message repeated from before still arrives
        tq::subscribeLog(this, &LogCapture::receive);
    }
    ~LogCapture() { tq::unsubscribeLog(this); }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    bool has(tq::LogType type, std::string const& text) const { return count(type, text) != 0; }
    // Whether a message of the type starts with the text.
    bool hasPrefix(tq::LogType type, std::string const& prefix) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [&](auto const& e) { return e.first == type && e.second.rfind(prefix, 0) == 0; });
    }
    std::size_t count(tq::LogType type, std::string const& text) const
    {
        return std::count(m_entries.begin(), m_entries.end(), std::make_pair(type, text));
    }
    std::size_t count(tq::LogType type) const
    {
        return std::count_if(m_entries.begin(), m_entries.end(), [type](auto const& e) { return e.first == type; });
    }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    std::vector<std::pair<tq::LogType, std::string>> const& entries() const { return m_entries; }
    // Every message on its own line, after its type number.
    std::string dump() const
    {
        std::string out;
        for (auto const& entry : m_entries)
            out += std::to_string(static_cast<int>(entry.first)) + " " + entry.second + "\n";
        return out;
    }

private:
    static void receive(void* context, tq::LogType type, char const* text)
    {
        static_cast<LogCapture*>(context)->m_entries.emplace_back(type, text);
    }
    std::vector<std::pair<tq::LogType, std::string>> m_entries;
};

} // namespace tq_test
