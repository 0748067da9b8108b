// Output declarations: the "outputs" object of a node-type entry, declared
// on the type's prototype node. Outputs are flat: a value type or a buffer of
// one element type, with a value, units, labels and help texts.

#include "quelt_sdk/qnd/qndparser.h"

#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/interfaces/attr.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

struct OutputType {
    bool buffer = false;
    AttrType attrType = AttrType::Null;
    DataType dataType = DataType::Null;
};

// "K" or "B[]". Only buffer element keywords take brackets.
bool resolveType(String const& text, OutputType& out)
{
    if (text.endsWith("[]", false)) {
        String const element = text.toLast('[', false);
        if (!QndParser::isDataType(element))
            return false;
        out.buffer = true;
        out.dataType = QndParser::getDataType(element);
        return true;
    }
    if (!s_attrTypeMap.findNode(text))
        return false;
    out.attrType = QndParser::getAttrType(text);
    return true;
}

// The existing output of that name (any type, any letter case), taken over as
// it is, or a new one with fresh metadata of its type. Null after a message.
interfaces::IOutput* declare(Node* node, String const& name, OutputType const& t)
{
    if (node->hasOutputNamed(name, AttrType::Null))
        return node->outputNamed(name);

    interfaces::IOutput* const output =
        t.buffer ? node->createOutput(name, t.dataType) : node->createOutput(name, t.attrType);
    if (!output) {
        String const typeName = t.buffer ? String::format("%s[]", dataTypeName(t.dataType))
                                         : String(attrTypeName(t.attrType));
        QndParser::error("failed to create '%s' output '%s'", typeName.buf(), name.buf());
        return nullptr;
    }
    // The payload stays zero; a buffer's element type is not part of it.
    auto* info = new AttrInfo();
    info->m_value = AttrData::of(output->type());
    output->setInfo(info);
    return output;
}

bool applyKey(interfaces::IOutput* output, AttrInfo* info, String const& key, nlohmann::json const& v)
{
    if (key == "type" || key == "count")
        return true;
    if (key == "value") {
        if (QndParser::parseValue(output, v))
            return true;
        QndParser::error("failed to parse 'value' output element");
        return false;
    }
    String const path = output->path();
    if (key == "units") {
        if (!v.is_string()) {
            QndParser::error("expected string at %s.%s, found %s", path.buf(), key.buf(), QndParser::kindName(v));
            return false;
        }
        info->m_units = QndParser::toString(v);
        return true;
    }
    if (key == "label" || key == "help") {
        if (QndParser::parseStrings((key == "label" ? info->m_labels : info->m_helps).edit(), v))
            return true;
        QndParser::error("failed to parse %s.%s", path.buf(), key.buf());
        return false;
    }
    // Notes end with "$"; a leading "$" is no note here.
    if (key.endsWith("$", false))
        return true;
    QndParser::warning(String::format("unrecognized element at %s: %s", path.buf(), key.buf()));
    return true;
}

bool declareOutput(Node* node, String const& name, nlohmann::json const& entry)
{
    if (!entry.is_object()) {
        QndParser::error("jsonOutput must be an an object");
        return false;
    }
    auto const typeIt = entry.find("type");
    if (typeIt == entry.end() || !typeIt->is_string()) {
        QndParser::error("jsonOutput missing 'type' attribute");
        return false;
    }
    if (!name.isSimpleCID()) {
        QndParser::error("string '%s' is not a valid Input name", name.buf());
        return false;
    }
    String const typeText = QndParser::toString(*typeIt);
    OutputType type;
    if (!resolveType(typeText, type)) {
        QndParser::error("invalid type '%s' specified for output '%s'", typeText.buf(), name.buf());
        return false;
    }

    interfaces::IOutput* const output = declare(node, name, type);
    if (!output)
        return false;
    AttrInfo* const info = dynamic_cast<AttrInfo*>(output->info());
    if (!info) {
        QndParser::error("failed to get attr info for '%s'", name.buf());
        return false;
    }

    // Keys come in byte order (the document's sorted map); after each, the
    // metadata check fills an English label the entry has not given yet.
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!applyKey(output, info, String(it.key().c_str()), *it))
            return false;
        if (!QndParser::checkOutputInfo(output)) {
            QndParser::error("Failed to check OutputInfo for '%s'", output->path().buf());
            return false;
        }
    }
    return true;
}

} // namespace

bool QndParser::parseOutputs(interfaces::INode* node, nlohmann::json const& jsonOutputs)
{
    if (!jsonOutputs.is_object()) {
        error("jsonOutputs must be an object");
        return false;
    }
    // Buffer outputs are made through the prototype's own creation call.
    Node* const type = dynamic_cast<Node*>(node);
    if (!type) {
        error("node is null");
        return false;
    }

    // Declared in the order of the String comparison (signed bytes), whatever
    // the document's order.
    std::vector<std::pair<String, nlohmann::json const*>> entries;
    entries.reserve(jsonOutputs.size());
    for (auto it = jsonOutputs.begin(); it != jsonOutputs.end(); ++it)
        entries.emplace_back(String(it.key().c_str()), &*it);
    std::stable_sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.first < b.first; });

    for (auto const& [name, entry] : entries) {
        if (!declareOutput(type, name, *entry))
            return false;
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
