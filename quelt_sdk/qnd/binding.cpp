// Node procedures are not registered anywhere: each is an exported C function
// named after its node type with one of seven suffixes (checkerInit,
// checkerEval, ...), looked up in the library that defines the type. The
// library record keeps what it found per type; a node takes its procedures
// from that table only (Node::initLibInfo walks its type and bases).

#include "quelt_sdk/qnd/libinfo.h"

namespace tq::quelt_sdk::impl {

namespace {

enum class ProcKind { Init, Prep, Eval, Modify, Changed, Free, Direct };

struct Suffix {
    char const* text;
    unsigned long length;
    ProcKind kind;
};

// No suffix ends another, so a name has at most one of them.
constexpr Suffix kSuffixes[] = {
    {"Init", 4, ProcKind::Init},     {"Prep", 4, ProcKind::Prep},       {"Eval", 4, ProcKind::Eval},
    {"Modify", 6, ProcKind::Modify}, {"Changed", 7, ProcKind::Changed}, {"Free", 4, ProcKind::Free},
    {"Direct", 6, ProcKind::Direct},
};

void* procOf(LibRecord::NodeProcs const& procs, ProcKind kind)
{
    switch (kind) {
    case ProcKind::Init: return reinterpret_cast<void*>(procs.init);
    case ProcKind::Prep: return reinterpret_cast<void*>(procs.prep);
    case ProcKind::Eval: return reinterpret_cast<void*>(procs.eval);
    case ProcKind::Modify: return reinterpret_cast<void*>(procs.modify);
    case ProcKind::Changed: return reinterpret_cast<void*>(procs.changed);
    case ProcKind::Free: return reinterpret_cast<void*>(procs.free);
    case ProcKind::Direct: return reinterpret_cast<void*>(procs.direct);
    }
    return nullptr;
}

} // namespace

bool LibRecord::addType(String type)
{
    if (!m_module)
        return false;
    bool const core = isCore();
    // The names are the type name exactly as given plus the suffix: the
    // library's prefix is already part of its type names.
    auto const find = [&](char const* suffix) { return moduleSymbol(m_module, type + suffix, core); };
    NodeProcs procs;
    procs.init = reinterpret_cast<interfaces::NodeInitProc>(find("Init"));
    procs.prep = reinterpret_cast<interfaces::NodePrepProc>(find("Prep"));
    procs.eval = reinterpret_cast<interfaces::NodeEvalProc>(find("Eval"));
    procs.modify = reinterpret_cast<interfaces::NodeModifyProc>(find("Modify"));
    procs.changed = reinterpret_cast<interfaces::NodeChangedProc>(find("Changed"));
    procs.free = reinterpret_cast<interfaces::NodeFreeProc>(find("Free"));
    procs.direct = reinterpret_cast<NodeDirectProc>(find("Direct"));
    m_procs.set(type, procs);
    return true;
}

LibRecord::NodeProcs LibRecord::procs(String type) const
{
    auto const* entry = m_procs.findNode(type);
    return entry ? entry->value : NodeProcs();
}

void* LibRecord::findSymbol(String name) const
{
    for (Suffix const& suffix : kSuffixes) {
        if (name.len() <= suffix.length || !name.endsWith(suffix.text))
            continue;
        auto const* entry = m_procs.findNode(name.left(name.len() - suffix.length));
        return entry ? procOf(entry->value, suffix.kind) : nullptr;
    }
    return nullptr;
}

} // namespace tq::quelt_sdk::impl
