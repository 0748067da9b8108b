#pragma once

// Diagnostics of the USD layer. Readers post errors, warnings and statuses;
// the process-wide manager hands each one, on the posting thread, to every
// registered delegate and, unless it is quiet, prints it on stderr.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tq::usd {

// Where a diagnostic was posted from.
class TfCallContext {
public:
    TfCallContext() noexcept = default;
    TfCallContext(char const* file, char const* function, std::size_t line) noexcept
        : file_(file), function_(function), line_(line)
    {
    }
    // The caller's place (the built-ins both compilers offer; clang 14
    // cannot build std::source_location from the standard library's header).
    static TfCallContext Here(char const* file = __builtin_FILE(), char const* function = __builtin_FUNCTION(),
                              std::size_t line = __builtin_LINE()) noexcept
    {
        return TfCallContext(file, function, line);
    }

    char const* GetFile() const noexcept { return file_; }
    char const* GetFunction() const noexcept { return function_; }
    std::size_t GetLine() const noexcept { return line_; }
    explicit operator bool() const noexcept { return file_[0] != '\0'; }

private:
    char const* file_ = "";
    char const* function_ = "";
    std::size_t line_ = 0;
};

class TfDiagnosticBase {
public:
    TfDiagnosticBase(TfCallContext context, std::string commentary)
        : context_(context), commentary_(std::move(commentary))
    {
    }
    std::string const& GetCommentary() const noexcept { return commentary_; }
    TfCallContext const& GetContext() const noexcept { return context_; }
    std::string GetSourceFileName() const { return context_.GetFile(); }
    std::size_t GetSourceLineNumber() const noexcept { return context_.GetLine(); }
    std::string GetSourceFunction() const { return context_.GetFunction(); }

private:
    TfCallContext context_;
    std::string commentary_;
};

class TfError : public TfDiagnosticBase {
public:
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TfWarning : public TfDiagnosticBase {
public:
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TfStatus : public TfDiagnosticBase {
public:
    using TfDiagnosticBase::TfDiagnosticBase;
};

class TfDiagnosticMgr {
public:
    // Receives diagnostics. The manager keeps a plain pointer from AddDelegate
    // to RemoveDelegate; calls into one delegate never overlap, since the
    // manager delivers one diagnostic at a time.
    class Delegate {
    public:
        virtual ~Delegate();
        virtual void IssueError(TfError const& error) = 0;
        virtual void IssueFatalError(TfCallContext const& context, std::string const& message) = 0;
        virtual void IssueStatus(TfStatus const& status) = 0;
        virtual void IssueWarning(TfWarning const& warning) = 0;
    };

    static TfDiagnosticMgr& GetInstance();

    // Adding a delegate twice keeps one registration; removing one that is not
    // registered does nothing. Once RemoveDelegate returns, the delegate
    // receives nothing more.
    void AddDelegate(Delegate* delegate);
    void RemoveDelegate(Delegate* delegate);
    void SetQuiet(bool quiet);
    bool IsQuiet() const;

    void PostError(std::string commentary, TfCallContext context = TfCallContext::Here());
    void PostWarning(std::string commentary, TfCallContext context = TfCallContext::Here());
    void PostStatus(std::string commentary, TfCallContext context = TfCallContext::Here());

    TfDiagnosticMgr(TfDiagnosticMgr const&) = delete;
    TfDiagnosticMgr& operator=(TfDiagnosticMgr const&) = delete;

private:
    TfDiagnosticMgr() = default;
    template <class Diagnostic, class Issue>
    void deliver(Diagnostic const& diagnostic, char const* severity, Issue issue);

    // Recursive: a delegate may post, add or remove from inside a delivery.
    mutable std::recursive_mutex mutex_;
    std::vector<Delegate*> delegates_;
    bool quiet_ = false;
};

// The calls by which the layer's readers report.
inline void TfPostError(std::string commentary, TfCallContext context = TfCallContext::Here())
{
    TfDiagnosticMgr::GetInstance().PostError(std::move(commentary), context);
}
inline void TfPostWarning(std::string commentary, TfCallContext context = TfCallContext::Here())
{
    TfDiagnosticMgr::GetInstance().PostWarning(std::move(commentary), context);
}
inline void TfPostStatus(std::string commentary, TfCallContext context = TfCallContext::Here())
{
    TfDiagnosticMgr::GetInstance().PostStatus(std::move(commentary), context);
}

} // namespace tq::usd
