// The reference page of every node type the scene has loaded: a side bar of
// the types by category and one section per type. The page is assembled by
// the node-documentation writer, which escapes every text a node library
// gives, so a help text cannot put markup or script into the page.
//
// Abstract types (bases such as renderPass) and internal ones (global,
// state) are nothing a user creates, and get no section.
//
// The page goes to "nodehelp.html" in the user directory and is opened with
// the desktop's default application; the file's path is handed over as one
// argument, never through a shell.

#include "quelt_sdk/scene/scene.h"

#include "core/io/tq_file.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_process.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/html/htmldoc.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;

String Scene::htmlHelp(String) const
{
    StringVector const categories = defCategories();
    NodesByCategory byCategory;
    for (String const& category : categories) {
        NodeVector listed;
        INodeIterator* definitions = defs(category);
        for (INode* definition = definitions->first(); definition; definition = definitions->next()) {
            if (!definition->isAbstract() && !definition->isInternal())
                listed.push_back(quelt_sdk::Node(definition));
        }
        definitions->decRef();
        byCategory.set(category, listed);
    }
    return QndHtmlWriter::pageHtml(categories, byCategory);
}

String Scene::writeHtmlHelp(String& error, String)
{
    // The definitions cannot change while the page is written.
    DataLock lock(m_defsMutex);
    if (defCount() == 0 && (!loadDefs(String()) || defCount() == 0)) {
        error = String("Failed to load node definitions.");
        return String();
    }
    String const path = fs::queltNodeHelpPath(false);
    File file;
    if (!file.open(path, File::Mode::Write, File::Format::Text)) {
        error = String::format("Failed to open help file [%s] for writing.", path.buf());
        return String();
    }
    bool const written = file.write(htmlHelp(String("auto")));
    // A page cut short would be shown as if it were whole.
    if (!file.close() || !written) {
        error = String::format("Failed to write help file [%s].", path.buf());
        return String();
    }
    return path;
}

bool Scene::showHtmlHelp(String& error, String lang)
{
    String const path = writeHtmlHelp(error, lang);
    if (path.isEmpty())
        return false;
    String osError;
    if (!os::openPath(path, osError)) {
        error = String::format("Failed to open help file [%s] in default application. [os error: %s]", path.buf(),
                               osError.buf());
        return false;
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
