#pragma once

// The hidden network of a smart node as a table: every node whose id starts
// with the smart node's id, by its suffix, with its type and each leaf
// input's value and connection. Tests compare the entries they care about
// with a golden table, or two whole snapshots with each other.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>

namespace network_snapshot {

struct HiddenNode {
    std::string type;
    std::map<std::string, std::string> inputs; // input path -> text (see describe)

    bool operator==(HiddenNode const&) const = default;
};

// Hidden nodes by suffix ("_blend", "_layer", ...).
using Snapshot = std::map<std::string, HiddenNode>;

// A leaf input as the tables write it: its stored value, then
// " <- node.output" when connected. A node input holds the node's id.
inline std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

inline std::string describe(tq::quelt_sdk::Input const& input)
{
    std::string text;
    switch (input.type()) {
    case tq::quelt_sdk::AttrType::Real:
        text = number(input.asReal());
        break;
    case tq::quelt_sdk::AttrType::Rgba: {
        tq::math::Rgbad const c = input.asRgba();
        text = "(" + number(c[0]) + ", " + number(c[1]) + ", " + number(c[2]) + ", " + number(c[3]) + ")";
        break;
    }
    case tq::quelt_sdk::AttrType::Node:
        text = input.asNode().id().buf();
        break;
    case tq::quelt_sdk::AttrType::String:
        text = input.asString().buf();
        break;
    default:
        text = input.valueToString().buf();
    }
    if (input.connected()) {
        tq::quelt_sdk::Output const output = input.output();
        text += std::string(" <- ") + output.node().id().buf() + "." + output.name().buf();
    }
    return text;
}

// The input's path inside its node ("materials[3].opacity").
inline std::string pathInNode(tq::quelt_sdk::Input const& input)
{
    std::string const path = input.path().buf();
    std::string const node = std::string(input.node().id().buf()) + ".";
    return path.compare(0, node.size(), node) == 0 ? path.substr(node.size()) : path;
}

// Leaves by their paths; an array also by "<path>.count", its length.
inline void collect(tq::quelt_sdk::Input const& input, HiddenNode& into)
{
    if (input.isArray() || input.isObject()) {
        for (tq::quelt_sdk::Input const& child : input.inputs())
            collect(child, into);
        if (input.isArray())
            into.inputs[pathInNode(input) + ".count"] = std::to_string(input.inputCount());
        return;
    }
    into.inputs[pathInNode(input)] = describe(input);
}

inline Snapshot take(tq::quelt_sdk::Scene const& scene, tq::quelt_sdk::Node const& smart)
{
    std::string const prefix = smart.id().buf();
    Snapshot snapshot;
    for (tq::quelt_sdk::Node const& node : scene.nodes(tq::String(), false)) {
        std::string const id = node.id().buf();
        if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0)
            continue;
        HiddenNode& hidden = snapshot[id.substr(prefix.size())];
        hidden.type = node.type().buf();
        for (tq::quelt_sdk::Input const& input : node.inputs())
            collect(input, hidden);
    }
    return snapshot;
}

// One golden row: "_suffix" alone checks the node's type; "_suffix input.path"
// checks that input's text. A missing node or input reads "<absent>".
struct Row {
    char const* key;
    char const* expected;
};

inline std::string lookUp(Snapshot const& snapshot, std::string const& key)
{
    std::size_t const space = key.find(' ');
    auto const node = snapshot.find(key.substr(0, space));
    if (node == snapshot.end())
        return "<absent>";
    if (space == std::string::npos)
        return node->second.type;
    auto const input = node->second.inputs.find(key.substr(space + 1));
    return input == node->second.inputs.end() ? "<absent>" : input->second;
}

// Every row of the snapshot, one a line, for the message of a failed check.
inline std::string print(Snapshot const& snapshot)
{
    std::string text;
    for (auto const& [suffix, node] : snapshot) {
        text += suffix + " (" + node.type + ")\n";
        for (auto const& [path, value] : node.inputs)
            text += "    " + path + " = " + value + "\n";
    }
    return text;
}

inline void expectRows(Snapshot const& snapshot, std::initializer_list<Row> rows)
{
    bool all = true;
    for (Row const& row : rows) {
        std::string const got = lookUp(snapshot, row.key);
        EXPECT_EQ(got, row.expected) << row.key;
        all = all && got == row.expected;
    }
    if (!all)
        ADD_FAILURE() << "the network:\n" << print(snapshot);
}

} // namespace network_snapshot
