/*
 * Builds the text printed for --list and --info by reading the scene through its public handles
 * and never changing it. Both entry points collect rows of name, type and note first and print
 * them in one go at the end, because the column widths depend on every row. Small helpers turn a
 * node into its note, and the type filter and the identity test are shared, so both reports agree
 * on what counts as a light.
 */
#include "scene_report.h"

#include "atlas_levels.h"
#include "output_files.h"
#include "progress_line.h"

#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>

#include <algorithm>
#include <cstdio>

namespace quelt_render {

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::NodeVector;
using tq::quelt_sdk::Scene;

// The samples a pixel may take when the pass sets no limit of its own.
constexpr double kNoLimitBelow = 1e-6;
// The samplesLimit input counts in thousands: 0.25 is shown as 250 spp.
constexpr double kSamplesPerLimitUnit = 1000.0;

// One output line. printInfo puts its label in name and the value in type, and leaves note empty.
struct Row {
    std::string name;
    std::string type;
    std::string note;
};

// A node's display name, when it shows one of its own, leads its note.
std::string shownAs(Node const& node, std::string const& note)
{
    std::string const shown = node.displayName().buf();
    // A display name equal to the id would only repeat the first column, so the note is then
    // returned alone. A camera "cam1" shown as "Front" with the note "1920x1080" gives "Front" in
    // quotes, a comma, then 1920x1080.
    if (shown.empty() || node.displayName() == node.id())
        return note;
    return "\"" + shown + "\"" + (note.empty() ? "" : ", " + note);
}

// Aligned columns, the name first, so that `cut -f1 -d' '` gives the names.
void printRows(std::vector<Row> const& rows)
{
    std::size_t nameWidth = 0;
    std::size_t typeWidth = 0;
    for (Row const& r : rows) {
        nameWidth = std::max(nameWidth, r.name.size());
        typeWidth = std::max(typeWidth, r.type.size());
    }
    for (Row const& r : rows) {
        // The width is the maximum over these same rows, so the unsigned subtraction cannot wrap.
        // With "sun" and "camera" the width is 6, and "sun" is followed by 6 - 3 + 2 = 5 spaces.
        std::string line = r.name + std::string(nameWidth - r.name.size() + 2, ' ') + r.type;
        // The padding after the type is written only with a note, so a row without one ends at its
        // type.
        if (!r.note.empty())
            line += std::string(typeWidth - r.type.size() + 2, ' ') + r.note;
        std::printf("%s\n", line.c_str());
    }
}

// Compares by id. A null handle matches nothing, not even another null one, so a scene without a
// sun or a current camera marks no row.
bool same(Node const& a, Node const& b)
{
    return !a.isNull() && !b.isNull() && a.id() == b.id();
}

// The result keeps the scene's node order, not the order of the types.
std::vector<Node> nodesOf(Scene const& scene, std::vector<char const*> const& types)
{
    std::vector<Node> found;
    for (Node const& node : scene.nodes(String(), false)) {
        for (char const* type : types) {
            if (node.isTypeOf(String(type))) {
                found.push_back(node);
                // Without this break a node that matches two of the types would be listed twice.
                break;
            }
        }
    }
    return found;
}

std::string resolutionText(Node const& camera)
{
    tq::math::Vec2u const size = Scene::resolution(camera, false, true);
    return std::to_string(size[0]) + "x" + std::to_string(size[1]);
}

std::string regionText(Node const& camera)
{
    tq::math::RegionT<int> const r = Scene::region(camera, false, true, true);
    // A region with no width or no height stands for no crop. Otherwise the text is x, y, width,
    // height: "10,20,300,200" is 300 pixels wide and starts at column 10.
    if (r.width <= 0 || r.height <= 0)
        return "the whole image";
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// The first match wins, so an emitter that is also the scene's sun is noted as the sun. The empty
// result for other lights lets shownAs leave out the comma.
std::string lightNote(Scene const& scene, Node const& node)
{
    if (same(node, scene.environment()))
        return "the scene's environment";
    if (same(node, scene.sun()))
        return "the scene's sun";
    if (node.isTypeOf(String("emitter")))
        return "an emitting material";
    return {};
}

std::string limitsText(Node const& pass)
{
    // The solver decides which inputs matter: a level for the atlas, samples and noise otherwise.
    // The time limit is reported for both.
    StopRule const rule = stopRuleOf(pass);
    std::vector<std::string> parts;
    if (rule.atlas) {
        long long const level = pass.findInput(String("targetLevel")).asInt();
        parts.push_back("level " + std::to_string(level) +
                        (rule.atlasSamples == 0 ? " (no end)"
                                                : " (" + std::to_string(rule.atlasSamples) + " spp)"));
    } else {
        double const thousands = pass.findInput(String("samplesLimit")).asReal();
        // Values up to 1e-6 read as no limit. Above that the count is cut to a whole number but
        // never below 1: 0.0005 is 0.5 samples and prints "1 spp".
        parts.push_back(thousands > kNoLimitBelow
                            ? std::to_string(static_cast<unsigned long long>(
                                  std::max(1.0, thousands * kSamplesPerLimitUnit))) + " spp"
                            : std::string("no sample limit"));
        unsigned long long const noise = pass.findInput(String("targetNoise")).asUInt();
        parts.push_back(noise > 0 ? "noise target " + std::to_string(noise) : std::string("no noise target"));
    }
    parts.push_back(rule.timeLimitSeconds > 0.0 ? "time limit " + formatSeconds(rule.timeLimitSeconds)
                                                : std::string("no time limit"));
    std::string text;
    for (std::string const& p : parts)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

} // namespace

// Abstract types and types that record no image are left out as well. Sorting makes the order
// independent of that of the definitions.
std::vector<std::string> extraPassTypes(Scene const& scene)
{
    std::vector<std::string> types;
    for (Node const& def : scene.defs(String())) {
        if (def.isTypeOf(String("renderPass")) && !def.isAbstract() && !def.isTypeOf(String("beautyPass")) &&
            recordsAnImage(def))
            types.emplace_back(def.type().buf());
    }
    std::sort(types.begin(), types.end());
    return types;
}

void printList(Scene const& scene, std::string const& what)
{
    std::vector<Row> rows;
    if (what == "cameras") {
        Node const current = scene.camera();
        for (Node const& camera : nodesOf(scene, {"camera"}))
            rows.push_back({camera.id().buf(), camera.type().buf(),
                            shownAs(camera, resolutionText(camera) + (same(camera, current) ? ", current" : ""))});
    } else if (what == "passes") {
        Node const beauty = scene.beautyPass();
        for (Node const& pass : scene.allPasses())
            rows.push_back({pass.id().buf(), pass.type().buf(),
                            recordsAnImage(pass) ? std::string(scene.outputPath(pass).buf()) +
                                                       (same(pass, beauty) ? ", beauty" : "")
                                                 : std::string("records no image")});
        // The kinds --pass can add, named as the option takes them.
        for (std::string const& type : extraPassTypes(scene))
            rows.push_back({"--pass " + type, type, "can be added"});
    } else if (what == "lights") {
        for (Node const& light : nodesOf(scene, {"light", "emitter", "environment"}))
            rows.push_back({light.id().buf(), light.type().buf(), shownAs(light, lightNote(scene, light))});
    } else {
        // This branch takes "nodes" and any word not matched above, so a new kind of list needs
        // its own branch before it.
        for (Node const& node : scene.nodes(String(), false))
            rows.push_back({node.id().buf(), node.type().buf(), shownAs(node, {})});
    }
    printRows(rows);
}

void printInfo(Scene const& scene, std::string const& path)
{
    Node const camera = scene.camera();
    Node const pass = scene.beautyPass();
    Node const settings = scene.settings(false);
    std::vector<Row> rows;
    rows.push_back({"scene", path, {}});
    rows.push_back({"camera", camera.isNull() ? "none" : camera.id().buf(), {}});
    // The resolution and region are read from the camera, so their rows are dropped when there is
    // none.
    if (!camera.isNull()) {
        rows.push_back({"resolution", resolutionText(camera), {}});
        rows.push_back({"region", regionText(camera), {}});
    }
    if (!pass.isNull()) {
        // Any solver value other than "atlas" is reported as the path tracer.
        bool const atlas = pass.findInput(String("solver")).asString() == "atlas";
        rows.push_back({"solver", atlas ? "atlas" : "pathtracer", {}});
        rows.push_back({"limits", limitsText(pass), {}});
        rows.push_back({"denoise", pass.findInput(String("denoiseImage")).asString().buf(), {}});
    }
    long long const threads = settings.findInput(String("threads")).asInt();
    // Shows the resolved count, then the raw setting: a setting of 0 that resolves to 16 prints
    // "16 (threads 0)".
    rows.push_back({"threads", std::to_string(Scene::computeNumThreads(threads)) + " (threads " +
                                   std::to_string(threads) + ")",
                    {}});
    std::string lights;
    for (Node const& light : nodesOf(scene, {"light", "emitter", "environment"}))
        lights += (lights.empty() ? "" : ", ") + std::string(light.id().buf()) + " (" + light.type().buf() + ")";
    rows.push_back({"lights", lights.empty() ? "none" : lights, {}});
    // One row per pass, so the "output" label can repeat.
    for (Node const& p : scene.allPasses())
        rows.push_back({"output", scene.outputPath(p).buf(), {}});
    printRows(rows);
}

} // namespace quelt_render
