#pragma once

// Collects what the log delivers while it lives, for tests that check which
// messages an operation reports. Messages may arrive from worker threads, so
// the record is guarded; readers get copies.

#include "core/system/tq_logging.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tq_test {

class LogCapture {
public:
    using Entry = std::pair<tq::LogType, std::string>;

    LogCapture()
    {
        tq::flushStartupMessages();
        tq::logNewLine(); // a message repeated from before still arrives
        tq::subscribeLog(this, &LogCapture::receive);
    }
    ~LogCapture() { tq::unsubscribeLog(this); }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

    bool has(tq::LogType type, std::string const& text) const { return count(type, text) != 0; }
    bool contains(tq::LogType type, std::string const& text) const { return has(type, text); }
    // Whether any message, of any type, holds the text.
    bool contains(std::string const& text) const
    {
        return any([&](Entry const& e) { return e.second.find(text) != std::string::npos; });
    }
    // Whether a message of the type starts with the text.
    bool hasPrefix(tq::LogType type, std::string const& prefix) const
    {
        return any([&](Entry const& e) { return e.first == type && e.second.rfind(prefix, 0) == 0; });
    }
    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }
    std::size_t count(tq::LogType type) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count_if(m_entries.begin(), m_entries.end(), [type](Entry const& e) { return e.first == type; });
    }
    std::size_t count(tq::LogType type, std::string const& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::count(m_entries.begin(), m_entries.end(), Entry(type, text));
    }
    bool empty() const { return count() == 0; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    // Every message on its own line.
    std::string all() const
    {
        std::string out;
        for (Entry const& e : entries())
            out += e.second + "\n";
        return out;
    }
    // The same, each line after its type number.
    std::string dump() const
    {
        std::string out;
        for (Entry const& e : entries())
            out += std::to_string(static_cast<int>(e.first)) + " " + e.second + "\n";
        return out;
    }

private:
    template <class Pred>
    bool any(Pred pred) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::any_of(m_entries.begin(), m_entries.end(), pred);
    }
    static void receive(void* context, tq::LogType type, char const* text)
    {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_entries.emplace_back(type, text ? text : "");
    }

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace tq_test
