#pragma once

// What the tests of whole node types share: a real scene to define them in, a
// library record the way the node-library loader hands one to the reader,
// the fixture documents of tests/data/qnd, and short views of
// prototypes (input and output names, layout trees) to compare with.

#include "test_qnd_support.h"

#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/model/layout.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/layout.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "quelt_sdk/qnd/qndparser.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qnd_test {

using tq::RefersTo;
using tq::StringVector;
using tq::quelt_sdk::impl::Layout;
using tq::quelt_sdk::impl::Node;
using tq::quelt_sdk::impl::QndLibrary;
using tq::quelt_sdk::impl::Scene;
using Names = std::vector<std::string>;

// A library record as the loader makes it: the public record and what the
// reader asks beyond it. The core library answers an empty prefix and text.
class TestLibrary final : public ifc::ILibInfo, public QndLibrary {
public:
    TestLibrary(std::string path, std::string text, std::string prefix = "", std::string version = "",
                std::string sdkVersion = "", std::string id = "")
        : m_path(path.c_str()), m_text(text.c_str()), m_prefix(prefix.c_str()), m_version(version.c_str()),
          m_sdkVersion(sdkVersion.c_str()), m_id(id.c_str())
    {
    }

    void incRef() override { ++m_refs; }
    void decRef() override
    {
        if (--m_refs == 0)
            delete this;
    }

    bool isCore() const { return m_path == "quelt_nodes.qnd"; }

    // Answered by both interfaces.
    String libPath() const override { return m_path; }
    String prefix() const override { return isCore() ? String() : m_prefix; }
    String version() const override { return m_version; }
    String sdkVersion() const override { return m_sdkVersion; }
    String id() const override { return m_id; }
    String qndText() const override { return isCore() ? String() : m_text; }
    // The reader's own questions.
    String storedQndText() const override { return m_text; }
    void* libModule() const override { return nullptr; }

    bool load(String) override { return false; }
    bool ok() const override { return true; }
    String status() const override { return String(); }
    String summary(ifc::IScene const*) const override { return String(); }
    String name() const override { return String(); }
    String author() const override { return String(); }
    String description() const override { return String(); }
    String url() const override { return String(); }
    String file() const override { return String(); }
    String libHash() const override { return String(); }
    String svgIcon() const override { return String(); }
    ifc::ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }

private:
    ~TestLibrary() override = default;

    std::atomic<int> m_refs{0};
    String m_path;
    String m_text;
    String m_prefix;
    String m_version;
    String m_sdkVersion;
    String m_id;
};

inline std::string fixture(char const* name)
{
    std::ifstream file(std::string(QUELT_TEST_DATA_DIR) + "/qnd/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The fixture core document, read as the core library.
inline RefersTo<TestLibrary> coreLibrary()
{
    return RefersTo<TestLibrary>(new TestLibrary("quelt_nodes.qnd", fixture("core.qnd"), "", "1.0", "26.4.0.0"));
}

// A scene to define types in.
struct DefsScene {
    RefersTo<Scene> ref{new Scene()};
    Scene* scene = ref.get();

    bool parse(std::string const& text) { return QndParser::parseDefs(scene, String(text.c_str()), nullptr); }
    bool parse(TestLibrary* lib) { return QndParser::parseDefs(scene, String(), lib); }

    Node* type(char const* name) const { return dynamic_cast<Node*>(scene->findDefType(name)); }

    // Types in the order they were defined.
    Names defined() const
    {
        Names names;
        for (unsigned long long i = 0; i < scene->defCount(); ++i)
            names.push_back(scene->findDefAt(i)->type().buf());
        return names;
    }

    // What binding would do: the library record becomes the types' own.
    void bind(TestLibrary* lib, Names const& types)
    {
        for (std::string const& name : types)
            if (Node* node = type(name.c_str()))
                node->m_libInfo = RefersTo<ifc::ILibInfo>(lib);
    }
};

inline Names inputNames(ifc::INode const* node)
{
    Names names;
    for (unsigned long long i = 0; i < node->inputCount(); ++i)
        names.push_back(node->inputAt(i)->name().buf());
    return names;
}

inline Names outputNames(ifc::INode const* node)
{
    Names names;
    for (unsigned long long i = 0; i < node->outputCount(); ++i)
        names.push_back(node->outputAt(i)->name().buf());
    return names;
}

inline Names strings(StringVector const& list)
{
    Names names;
    for (String const& s : list)
        names.push_back(s.buf());
    return names;
}

// One line per item: indentation by depth, the kind, then the name; a
// collapsed group is marked "(closed)".
inline void dumpLayout(ifc::ILayout const* item, int depth, std::string& out)
{
    static char const* const kinds[] = {"invalid", "layout", "header", "input", "object", "objects", "separator"};
    out += std::string(2 * depth, ' ') + kinds[static_cast<unsigned>(item->type())];
    if (!item->name().isEmpty())
        out += std::string(" ") + item->name().buf();
    if (!item->expand())
        out += " (closed)";
    out += "\n";
    for (unsigned long long i = 0; i < item->layoutCount(); ++i)
        dumpLayout(item->layout(i), depth + 1, out);
}

inline std::string dumpLayout(ifc::ILayout const* root)
{
    std::string out;
    if (root)
        dumpLayout(root, 0, out);
    return out;
}

} // namespace qnd_test
