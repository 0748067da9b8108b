// Connections ("input |= node.output;") and node references ("input = node;")
// of qsa text. Both may name nodes declared further down, so the statements
// are recorded per target input, a later one replacing an earlier one, and
// carried out after the last statement: all connections, then all references,
// each pass in the order of the statements that recorded them, so that a text
// reads the same way every time. Every problem found then is a warning, but
// for a link that would close a cycle, which its own operation's error
// refuses once both passes are done.

#include "quelt_sdk/scenefile/qsa_reader.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/input.h"

#include <algorithm>
#include <limits>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

bool QsaParser::connect(AssignInfo& info)
{
    if (!peek(0).is(Token::Bar))
        return false;
    consume();
    if (!peek(0).is(Token::Equals))
        tokenError("=", peek(0));
    consume();
    if (peek(0).is(Token::Null)) {
        info.valueToken = consume();
        info.source.push_back(info.valueToken);
    } else if (!path(info.source)) {
        tokenError("(null|path)", peek(0));
    }
    if (!peek(0).is(Token::Semicolon))
        tokenError(";", peek(0));
    consume();
    info.connection = true;
    return true;
}

bool QsaParser::nonFinite(Token const& token, double& out)
{
    if (!token.is(Token::Identifier))
        return false;
    String const t = token.text.toLower(true);
    if (t == "inf" || t == "inff") {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (t == "nan" || t == "nanf") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

void QsaParser::record(PendingMap& map, IInput* input, AssignInfo const& info)
{
    // The map keeps the input alive until its pass, even if a later
    // statement removes the node.
    if (!map.findNode(input))
        input->incRef();
    Pending& pending = map.find(input);
    pending.info = info;
    pending.order = ++m_statements;
}

ds::Vector<QsaParser::PendingMap::Node const*> QsaParser::inStatementOrder(PendingMap const& map)
{
    ds::Vector<PendingMap::Node const*> entries;
    for (unsigned b = 0; b < PendingMap::bucketCount; ++b) {
        for (PendingMap::Node const& node : map.bucket(b))
            entries.push_back(&node);
    }
    std::sort(entries.begin(), entries.end(),
              [](PendingMap::Node const* a, PendingMap::Node const* b) { return a->value.order < b->value.order; });
    return entries;
}

void QsaParser::release(PendingMap& map)
{
    for (unsigned b = 0; b < PendingMap::bucketCount; ++b) {
        for (PendingMap::Node const& node : map.bucket(b))
            node.key->decRef();
    }
    map = PendingMap();
}

void QsaParser::resolveConnections()
{
    for (PendingMap::Node const* entry : inStatementOrder(m_connections)) {
        IInput* input = entry->key;
        String const source = collapse(entry->value.info.source);
        if (source.toLower(true).trim() == "null") {
            input->disconnect();
            continue;
        }
        String const place = where(entry->value.info.source[0].line);
        StringVector const parts = source.split('.', true);
        if (parts.size() != 2) {
            notice(String::format("%s: Invalid output: %s.", place.buf(), source.buf()));
            continue;
        }
        INode* node = m_scene->findNode(parts[0]);
        if (!node) {
            notice(String::format("%s: Cannot connect nonexistent node %s to %s%s.", place.buf(), parts[0].buf(),
                                  input->path().buf(), nodeHint(parts[0]).buf()));
            continue;
        }
        // Asked first, so that a misspelt output is said once, by the notice
        // with its hint, and not also by the lookup's own error.
        String const outputName = updateOutputName(node->type(), parts[1]);
        IOutput* output = node->hasOutputNamed(outputName, AttrType::Null) ? node->outputNamed(outputName) : nullptr;
        if (!output) {
            notice(String::format("%s: Cannot connect nonexistent output %s to %s%s.", place.buf(), source.buf(),
                                  input->path().buf(), outputHint(parts[1], node).buf()));
            continue;
        }
        // A refused connection is the input's to report, or, for a cycle,
        // the batch's once every link is made.
        m_links.connect(input, output);
    }
    release(m_connections);
}

void QsaParser::resolveReferences()
{
    for (PendingMap::Node const* entry : inStatementOrder(m_references)) {
        IInput* input = entry->key;
        Token const& name = entry->value.info.referenceToken;
        if (name.is(Token::Null)) {
            input->setNode(nullptr);
            continue;
        }
        if (INode* node = m_scene->findNode(name.text)) {
            m_links.setNode(input, node);
            continue;
        }
        // No node of that name: an untyped input given a spelling of infinity
        // or NaN was given that number, and takes it as any number.
        double number = 0.0;
        if (input->type() == AttrType::Null && nonFinite(name, number)) {
            AssignInfo numeric = entry->value.info;
            numeric.value = AttrData::of(number);
            if (!refusedValue(numeric, input))
                takeValue(numeric, input);
            continue;
        }
        notice(String::format("%s: Cannot assign nonexistent node %s to %s%s.", where(name.line).buf(),
                              name.text.buf(), input->path().buf(), nodeHint(name.text).buf()));
    }
    release(m_references);
}

} // namespace tq::quelt_sdk::impl
