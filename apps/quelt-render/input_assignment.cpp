/*
 * Carries out one NODE.INPUT=VALUE assignment on a loaded scene. assignInput splits the text at
 * the equals sign, parses the path into steps, finds the node, and follows the remaining steps
 * through inputs, objects, arrays and held nodes to one or more target inputs. The value is then
 * parsed by each target's own type, set, and read back for the report and the range check. The
 * helpers return a problem as text, where an empty string means success, and nothing is set until
 * the whole path has been resolved.
 */
#include "input_assignment.h"

#include "nearest_name.h"

#include <quelt/handles/enumitem.h>
#include <quelt/handles/handle_vectors.h>
#include <quelt/handles/input_range.h>
#include <quelt/handles/quelt_scene_input.h>
#include <quelt/handles/quelt_scene_node.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quelt_render {

namespace {

using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

// One step of a path: a name and, for an array, the element it picks.
struct Step {
    std::string name;
    // -1 means that the step has no brackets; parseSteps refuses negative indices, so the two
    // cannot be confused.
    long long index = -1;
    // The index as it was written, for a message: one past the range of a
    // number reads as the largest, which would name another element.
    std::string indexText;
};

// Splits at the dots: "lens.steps[0].fStop" becomes lens, steps with index 0, and fStop. An empty
// name fails, as in "a..b"; after a trailing dot the loop runs once more and fails on the empty
// rest.
bool parseSteps(std::string const& path, std::vector<Step>& steps)
{
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t const dot = path.find('.', from);
        std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        Step step;
        std::size_t const open = part.find('[');
        if (open != std::string::npos) {
            // At least one character must stand between the brackets. For "a[0]", open is 1 and
            // the size 4, so 3 > 3 is false and it passes; for "a[]", 3 > 2 refuses it.
            if (part.back() != ']' || open + 2 > part.size() - 1)
                return false;
            std::string const digits = part.substr(open + 1, part.size() - open - 2);
            char* end = nullptr;
            // A number too large for the type becomes the largest long long without failing here;
            // pickElement then refuses it against the array's size and quotes indexText.
            step.index = std::strtoll(digits.c_str(), &end, 10);
            if (end == nullptr || *end != '\0' || step.index < 0)
                return false;
            step.indexText = digits;
            part = part.substr(0, open);
        }
        if (part.empty())
            return false;
        step.name = part;
        steps.push_back(step);
        if (dot == std::string::npos)
            break;
        from = dot + 1;
    }
    return !steps.empty();
}

// The path inside the node, without the node's own name in front.
std::string pathInNode(Input const& input)
{
    std::string path = input.path().buf();
    std::string const node = input.node().id().buf();
    // With node "camera", "camera.resolution" becomes "resolution". The dot is part of the
    // comparison, so a node "cam" does not cut into "camera.resolution".
    if (path.compare(0, node.size() + 1, node + ".") == 0)
        path.erase(0, node.size() + 1);
    return path;
}

std::string where(Input const& input)
{
    return "input '" + pathInNode(input) + "' of node '" + input.node().id().buf() + "'";
}

// The element a step picks, or the problem.
std::string pickElement(Input& input, Step const& step)
{
    // A step without an index leaves the input as it is, even when that input is an array.
    if (step.index < 0)
        return {};
    if (!input.isArray())
        return where(input) + " is not an array";
    // The cast cannot wrap, because negative indices returned above.
    if (static_cast<unsigned long long>(step.index) >= input.inputCount())
        return where(input) + " has " + std::to_string(input.inputCount()) + " elements, no [" + step.indexText +
               "]";
    // Overwrites the caller's handle, so the entry in its vector now stands for the element
    // instead of the array.
    input = input.input(static_cast<unsigned long long>(step.index));
    return {};
}

// The inputs a step names on a node: its own input, else the members of
// that name in its objects and object arrays.
std::string stepIntoNode(Node const& node, Step const& step, std::vector<Input>& found)
{
    String const name(step.name.c_str());
    // The node's own input wins: its objects are searched only when it has none of that name.
    if (node.hasInput(name, AttrType::Null)) {
        Input input = node.findInput(name);
        found.push_back(input);
        return pickElement(found.back(), step);
    }
    std::string parent;
    for (Input const& top : node.inputs()) {
        std::vector<Input> members;
        if (top.isObject() && top.hasInput(name))
            members.push_back(top.input(name));
        else if (top.isArray(AttrType::Object))
            for (Input const& element : top.inputs())
                if (element.hasInput(name))
                    members.push_back(element.input(name));
        if (members.empty())
            continue;
        // Several elements of one array may share the name, and all are taken. The same name under
        // two different inputs is ambiguous, so the step is refused and both parents are named.
        if (!parent.empty())
            return "node '" + std::string(node.id().buf()) + "' has '" + step.name + "' in both '" + parent +
                   "' and '" + top.name().buf() + "': name the one to set";
        parent = top.name().buf();
        found = members;
    }
    if (found.empty()) {
        // The hint looks where the step itself looked: the node's inputs,
        // then the members of its objects and object arrays.
        std::vector<std::string> names;
        for (Input const& top : node.inputs()) {
            names.emplace_back(top.name().buf());
            // The first element stands for the whole array here, which keeps the same member names
            // from being listed once per element.
            Input const sample = top.isArray(AttrType::Object) && top.inputCount() > 0 ? top.input(0ull) : top;
            if (sample.isObject())
                for (Input const& member : sample.inputs())
                    names.emplace_back(member.name().buf());
        }
        return "node '" + std::string(node.id().buf()) + "' (" + node.type().buf() + ") has no input '" + step.name +
               "'" + didYouMean(step.name, names);
    }
    // An index applies inside every member found: "lens.fStop[1]" would pick element 1 of the
    // fStop in each of the lens's steps.
    for (Input& input : found) {
        std::string const problem = pickElement(input, step);
        if (!problem.empty())
            return problem;
    }
    return {};
}

std::string stepIntoInput(Input const& input, Step const& step, std::vector<Input>& found)
{
    // An input that holds a node hands the step to that node, where the wider search through
    // objects and arrays applies again. For other inputs only direct members count.
    if (input.type() == AttrType::Node) {
        Node const held = input.asNode();
        if (held.isNull())
            return where(input) + " holds no node to look into for '" + step.name + "'";
        return stepIntoNode(held, step, found);
    }
    String const name(step.name.c_str());
    if (!input.hasInput(name)) {
        std::vector<std::string> names;
        for (Input const& member : input.inputs())
            names.emplace_back(member.name().buf());
        return where(input) + " has no member '" + step.name + "'" + didYouMean(step.name, names);
    }
    found.push_back(input.input(name));
    return pickElement(found.back(), step);
}

// ---- Values -------------------------------------------------------------------------------

bool readNumber(std::string const& text, double& value)
{
    char* end = nullptr;
    // strtod reports a range error through errno but does not reset it on success, so an old error
    // would make a good number fail. The isfinite test below also turns away "inf" and "nan",
    // which strtod accepts.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

// "1 2 3", "1,2,3" or the scene file's own "vec3(1 2 3)".
bool readNumbers(std::string text, std::vector<double>& values)
{
    // For "vec3(1 2 3)", open is 4 and the size 11, so the 5 characters from position 5 are kept:
    // "1 2 3". The word in front is dropped unread; the input's type decides how many numbers are
    // needed.
    std::size_t const open = text.find('(');
    if (open != std::string::npos) {
        if (text.back() != ')')
            return false;
        text = text.substr(open + 1, text.size() - open - 2);
    }
    std::string part;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // One blank past the end closes the last number, which would otherwise be left in part.
        char const c = i < text.size() ? text[i] : ' ';
        if (c == ' ' || c == ',' || c == '\t') {
            // Separators in a row count as one, so "1, 2" gives two numbers.
            if (part.empty())
                continue;
            double v = 0.0;
            if (!readNumber(part, v))
                return false;
            values.push_back(v);
            part.clear();
        } else {
            part += c;
        }
    }
    return !values.empty();
}

// Copies the numbers in the order given into a type with componentCount and an index operator. The
// count must match exactly: two or four numbers do not fill a Vec3d.
template <class T>
bool fillFrom(std::vector<double> const& values, T& value)
{
    if (values.size() != T::componentCount)
        return false;
    for (std::size_t i = 0; i < T::componentCount; ++i)
        value[i] = values[i];
    return true;
}

std::string enumChoices(Input const& input)
{
    std::string text;
    for (tq::quelt_sdk::EnumItem const& item : input.enumItems()) {
        // An item without a text is listed by its integer, so that no choice appears blank.
        String const value = item.strValue().isEmpty() ? String::format(item.intValue()) : item.strValue();
        text += (text.empty() ? "" : ", ") + std::string(value.buf());
    }
    return text;
}

// Whether an enumerated input offers the value; true for an input that
// enumerates nothing.
bool offered(Input const& input, std::string const& value, bool number)
{
    if (!input.isEnum() || input.enumItemCount() == 0)
        return true;
    for (tq::quelt_sdk::EnumItem const& item : input.enumItems()) {
        // Compared as text, not as a number: the item's integer is written out and must equal the
        // value as it was typed.
        String const text = number ? String::format(item.intValue()) : item.strValue();
        if (value == text.buf())
            return true;
    }
    return false;
}

std::string acceptedTypes(Input const& input)
{
    std::string text;
    for (String const& type : input.accepted())
        text += (text.empty() ? "" : ", ") + std::string(type.buf());
    return text.empty() ? "any type" : text;
}

// What a type expects, for a message.
std::string expectation(Input const& input)
{
    switch (input.type()) {
    case AttrType::Bool: return "true or false";
    // An enumerated number takes only its listed values: "a whole number"
    // would refuse a whole number without saying why.
    case AttrType::Int: return offered(input, "", true) ? "a whole number" : "one of " + enumChoices(input);
    // The empty text asks whether the input lists any values: no integer is written as an empty
    // text, so offered is true here only when there is no list.
    case AttrType::UInt:
        return offered(input, "", true) ? "a whole number of 0 or more" : "one of " + enumChoices(input);
    case AttrType::Real: return "a real number";
    case AttrType::Vec2: return "2 numbers (vec2)";
    case AttrType::Vec3: return "3 numbers (vec3)";
    case AttrType::Vec4: return "4 numbers (vec4)";
    case AttrType::Pos2: return "2 numbers (pos2)";
    case AttrType::Pos3: return "3 numbers (pos3)";
    case AttrType::Quat: return "4 numbers (quat)";
    case AttrType::Rgba: return "3 or 4 numbers (rgba)";
    case AttrType::Mat3: return "9 numbers (mat3)";
    case AttrType::Mat4: return "16 numbers (mat4)";
    case AttrType::String: return offered(input, "", false) ? "a text" : "one of " + enumChoices(input);
    case AttrType::Node: return "the name of a node of type " + acceptedTypes(input);
    default: break;
    }
    return std::string("a value the command line cannot give (") + input.typeString().buf() + ")";
}

// Sets one input from the text; false when the text does not fit its type.
bool setFromText(tq::quelt_sdk::Scene& scene, Input& input, std::string const& text)
{
    std::vector<double> numbers;
    switch (input.type()) {
    case AttrType::Bool:
        if (text == "true" || text == "on" || text == "yes" || text == "1")
            return input.set(true);
        if (text == "false" || text == "off" || text == "no" || text == "0")
            return input.set(false);
        return false;
    case AttrType::Int: {
        char* end = nullptr;
        // Cleared because strtoll sets errno on overflow but leaves it alone on success.
        // "99999999999999999999" is refused by errno, and "12.5" because reading stops at the dot.
        errno = 0;
        long long const v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || errno != 0 || *end != '\0' || !offered(input, text, true))
            return false;
        return input.set(v);
    }
    case AttrType::UInt: {
        char* end = nullptr;
        errno = 0;
        unsigned long long const v = std::strtoull(text.c_str(), &end, 10);
        // strtoull does not fail on "-1" but wraps it to the largest unsigned value, hence the
        // test for the sign.
        if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0' || !offered(input, text, true))
            return false;
        return input.set(v);
    }
    case AttrType::Real: {
        double v = 0.0;
        return readNumber(text, v) && input.set(v);
    }
// One case for each type with a fixed number of components. The && chain stops at the first
// failure, so the input is set only after the text has parsed and the count has matched.
#define QUELT_RENDER_SET_COMPOUND(Kind, Type)                                                                  \
    case AttrType::Kind: {                                                                                      \
        Type v{};                                                                                               \
        return readNumbers(text, numbers) && fillFrom(numbers, v) && input.set(v);                              \
    }
        QUELT_RENDER_SET_COMPOUND(Vec2, tq::math::Vec2d)
        QUELT_RENDER_SET_COMPOUND(Vec3, tq::math::Vec3d)
        QUELT_RENDER_SET_COMPOUND(Vec4, tq::math::Vec4d)
        QUELT_RENDER_SET_COMPOUND(Pos2, tq::math::Pos2d)
        QUELT_RENDER_SET_COMPOUND(Pos3, tq::math::Pos3d)
        QUELT_RENDER_SET_COMPOUND(Quat, tq::math::Quatd)
        QUELT_RENDER_SET_COMPOUND(Mat3, tq::math::Mat3d)
        QUELT_RENDER_SET_COMPOUND(Mat4, tq::math::Mat4d)
#undef QUELT_RENDER_SET_COMPOUND
    case AttrType::Rgba: {
        // Read apart from the macro because two counts are allowed: "1 0 0" becomes 1 0 0 1, while
        // four numbers are used as given.
        if (!readNumbers(text, numbers) || numbers.size() < 3 || numbers.size() > 4)
            return false;
        // A colour without alpha is opaque.
        tq::math::Rgbad const v{numbers[0], numbers[1], numbers[2], numbers.size() == 4 ? numbers[3] : 1.0};
        return input.set(v);
    }
    case AttrType::String: return offered(input, text, false) && input.set(String(text.c_str()));
    case AttrType::Node: {
        // Looks the node up through findNode alone, without the fallback to display names that
        // findNamedNode adds for the start of a path. The type is checked before the input is set.
        Node const node = scene.findNode(String(text.c_str()));
        return !node.isNull() && input.accepts(node) && input.set(node);
    }
    default: break;
    }
    return false;
}

// A number as a reader writes it: "30", "-10", "1e+09".
std::string shortNumber(double value)
{
    char text[32];
    // %g keeps six significant digits, so 1234567 shows as 1.23457e+06; the buffer has ample room
    // for any double in this form.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Why a number set lies outside the range its input declares; empty when it
// lies inside, or the input declares none.
std::string outsideRange(Input const& input)
{
    double value = 0.0;
    // Takes the value from the input, not from the typed text, so it must run after the set. Types
    // other than single numbers have no range to check.
    switch (input.type()) {
    case AttrType::Int: value = double(input.asInt()); break;
    case AttrType::UInt: value = double(input.asUInt()); break;
    case AttrType::Real: value = input.asReal(); break;
    default: return {};
    }
    double lowest = 0.0;
    double highest = 0.0;
    // Both bounds belong to the range: with 0 to 10 declared, 10 passes and 10.5 gets a warning.
    if (!tq::quelt_sdk::declaredRange(input, lowest, highest) || (value >= lowest && value <= highest))
        return {};
    std::string range;
    // An infinite bound is an open side and is left out of the message. Both cannot be open here,
    // since a finite value would already have counted as inside.
    if (std::isinf(lowest))
        range = "at most " + shortNumber(highest);
    else if (std::isinf(highest))
        range = "at least " + shortNumber(lowest);
    else
        range = shortNumber(lowest) + " to " + shortNumber(highest);
    return where(input) + " takes " + range + "; " + shortNumber(value) + " is set as it is";
}

} // namespace

Node findNamedNode(tq::quelt_sdk::Scene const& scene, std::string const& name, char const* type)
{
    String const wanted(name.c_str());
    String const kind(type);
    Node const byName = scene.findNode(wanted);
    // A node with the right name but the wrong type does not end the search; a node of the wanted
    // type may still show that name.
    if (!byName.isNull() && (kind.isEmpty() || byName.isTypeOf(kind)))
        return byName;
    Node shown;
    for (Node const& node : scene.nodes(String(), false)) {
        if (node.displayName() != wanted || (!kind.isEmpty() && !node.isTypeOf(kind)))
            continue;
        if (!shown.isNull())
            return Node(); // shown by two: the name picks neither
        // Remembered rather than returned, since a later node may show the same name and make it
        // ambiguous.
        shown = node;
    }
    return shown;
}

AssignmentResult assignInput(tq::quelt_sdk::Scene& scene, std::string const& assignment)
{
    AssignmentResult result;
    std::size_t const eq = assignment.find('=');
    // Only the first equals sign splits, so "cam.note=a=b" gives the path "cam.note" and the value
    // "a=b". Without one, the whole text is the path and the value is empty.
    std::string const path = assignment.substr(0, eq);
    std::string const value = eq == std::string::npos ? std::string() : assignment.substr(eq + 1);
    std::vector<Step> steps;
    // A node's name alone is not enough: at least one input step must follow it.
    if (!parseSteps(path, steps) || steps.size() < 2) {
        result.problem = "'" + path + "' is no NODE.INPUT path";
        return result;
    }
    Node const node = findNamedNode(scene, steps[0].name);
    if (node.isNull() || steps[0].index >= 0) {
        std::string showing;
        // findNamedNode returns null both when no node shows the name and when several do. The ids
        // gathered here tell the cases apart and let the message list the candidates.
        for (Node const& n : scene.nodes(String(), false))
            if (n.displayName() == String(steps[0].name.c_str()))
                showing += (showing.empty() ? "" : ", ") + std::string(n.id().buf());
        std::vector<std::string> names;
        if (showing.empty())
            for (Node const& n : scene.nodes(String(), false))
                names.emplace_back(n.id().buf());
        std::string const hint = didYouMean(steps[0].name, names);
        result.problem = showing.empty() ? "the scene has no node '" + steps[0].name + "'" +
                                               (hint.empty() ? std::string(" (see --list nodes)") : hint)
                                         : "more than one node shows the name '" + steps[0].name + "' (" + showing +
                                               "): give the node's own name";
        return result;
    }
    std::vector<Input> current;
    // The first step starts from a node and the later ones from inputs. In "camera.lens.fStop",
    // lens is found on the camera, and fStop on the node that lens holds.
    result.problem = stepIntoNode(node, steps[1], current);
    // Ends at the first problem, while the scene is still unchanged: values are set only after
    // this loop.
    for (std::size_t i = 2; i < steps.size() && result.problem.empty(); ++i) {
        std::vector<Input> next;
        for (Input const& input : current) {
            result.problem = stepIntoInput(input, steps[i], next);
            if (!result.problem.empty())
                break;
        }
        current = next;
    }
    if (!result.problem.empty())
        return result;
    // One path can reach several inputs, such as the same member in each element of an array; each
    // gets the value, parsed again for its own type.
    for (Input& input : current) {
        if (!setFromText(scene, input, value)) {
            result.problem = where(input) + " expects " + expectation(input) + ", not '" + value + "'";
            return result;
        }
        // The text comes from the input after the set, so it shows the value as stored, not as
        // typed. Several inputs are joined with "; ".
        result.done += (result.done.empty() ? "" : "; ") + std::string(input.node().id().buf()) + "." +
                       pathInNode(input) + " = " + input.valueToString().buf();
        // Only the first warning is kept, so one value set in many elements does not repeat it.
        if (result.warning.empty())
            result.warning = outsideRange(input);
    }
    return result;
}

} // namespace quelt_render
