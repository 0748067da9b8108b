#include "quelt_sdk/import/fbx_links.h"

#include "quelt_sdk/import/text_until_nul.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace tq::quelt_sdk {

namespace {

// Assimp's binary tokenizer takes a file by these first bytes; five more
// bytes, then the version, then the records follow.
constexpr char binaryMagic[] = "Kaydara FBX Binary";
constexpr std::size_t binaryMagicLength = sizeof(binaryMagic) - 1;
constexpr std::uint64_t versionAt = 23;
constexpr std::uint64_t firstRecordAt = 27;
// From this version on, a record's end, property count and property bytes
// are 64-bit words.
constexpr std::uint32_t first64BitVersion = 7500;
// Assimp's reader takes a text file for FBX when its first bytes hold "fbx".
constexpr std::size_t textSniffBytes = 200;
// A token longer than this is no id, key or connection kind; only its
// start is kept.
constexpr std::size_t maxTokenKept = 64;
// Object names are kept up to this length: a longer one is no name a camera
// of the file is matched by.
constexpr std::size_t maxNameKept = 1024;

// What the kind of a connection says of it.
enum class LinkKind { followed, propertyLink, ignored };

LinkKind kindOf(std::string const& kind)
{
    // "PP" links properties to properties; "OP" links an object to a named
    // property of another: the converter follows neither kind as a parent.
    if (kind == "PP")
        return LinkKind::ignored;
    return kind == "OP" ? LinkKind::propertyLink : LinkKind::followed;
}

// ---- binary ----

class BinaryFbx {
public:
    BinaryFbx(std::ifstream& in, std::uint64_t size) : in(in), size(size) {}

    struct Record {
        std::uint64_t end = 0; // 0 for the null record that ends a list
        std::uint64_t propertiesAt = 0;
        std::uint64_t propertiesEnd = 0;
        std::string name;
    };

    bool readVersion()
    {
        std::uint32_t version = 0;
        if (!bytes(versionAt, &version, sizeof version))
            return false;
        wide = version >= first64BitVersion;
        return true;
    }

    // The record at `at` within a list that ends at `limit`; false when
    // its words point outside the list or backwards.
    bool record(std::uint64_t at, std::uint64_t limit, Record& out)
    {
        std::uint64_t const words = wide ? 8 : 4;
        std::uint64_t end = 0;
        std::uint64_t count = 0;
        std::uint64_t propertyBytes = 0;
        unsigned char nameLength = 0;
        if (!word(at, end) || !word(at + words, count) || !word(at + 2 * words, propertyBytes) ||
            !bytes(at + 3 * words, &nameLength, 1))
            return false;
        out.end = end;
        if (end == 0)
            return true;
        std::uint64_t const nameAt = at + 3 * words + 1;
        out.name.assign(nameLength, '\0');
        if (end <= at || end > limit || (nameLength > 0 && !bytes(nameAt, out.name.data(), nameLength)))
            return false;
        out.propertiesAt = nameAt + nameLength;
        if (propertyBytes > end - out.propertiesAt)
            return false;
        out.propertiesEnd = out.propertiesAt + propertyBytes;
        return true;
    }

    // The first child of a record with children, or its end.
    static std::uint64_t childrenAt(Record const& r) { return r.propertiesEnd; }

    // Every record at every level, in the order and by the bounds of
    // Assimp's tokenizer, which reads them all before anything else looks at
    // them: how deep they nest, and the first whose property bytes pass the
    // room its parent leaves. The walk stops quietly where the tokenizer
    // refuses the file by itself, and past the deepest nesting counted.
    void walkRecords(FbxLinks& out)
    {
        std::uint64_t const w = wide ? 8 : 4;
        // A list of children ends in a null record of three words and a byte.
        std::uint64_t const nullRecord = 3 * w + 1;
        // Each level: where its next record starts, and where its records
        // must end (the file's size at the top, else the parent's end less
        // its null record).
        struct Level {
            std::uint64_t at;
            std::uint64_t end;
        };
        std::vector<Level> levels{{firstRecordAt, size}};
        while (!levels.empty()) {
            Level& level = levels.back();
            bool const top = levels.size() == 1;
            if (level.at >= level.end) {
                levels.pop_back();
                continue;
            }
            std::uint64_t const at = level.at;
            std::uint64_t end = 0;
            if (level.end - at < w || !word(at, end))
                return;
            if (end == 0) {
                // The top list ends at a null record (the file's footer
                // follows); a nested one just reads on past the word.
                if (top)
                    return;
                level.at = at + w;
                continue;
            }
            std::uint64_t propertyBytes = 0;
            unsigned char nameLength = 0;
            if (end > level.end || end < at + w || level.end - at < nullRecord || !word(at + 2 * w, propertyBytes) ||
                !bytes(at + 3 * w, &nameLength, 1))
                return;
            std::uint64_t const propertiesAt = at + nullRecord + nameLength;
            if (propertiesAt > level.end)
                return;
            if (propertyBytes > level.end - propertiesAt) {
                std::string name(nameLength, '\0');
                if (nameLength > 0 && !bytes(at + nullRecord, name.data(), nameLength))
                    name.clear();
                out.overlong = FbxOverlongRecord{at, propertyBytes, std::move(name)};
                return;
            }
            std::uint64_t const childrenAt = propertiesAt + propertyBytes;
            if (childrenAt > end || (childrenAt < end && end - childrenAt < nullRecord))
                return;
            level.at = end;
            if (childrenAt == end)
                continue;
            out.nesting = std::max<std::uint64_t>(out.nesting, levels.size() + 1);
            if (out.nesting > maxFbxScopeNesting)
                return;
            levels.push_back({childrenAt, end - nullRecord});
        }
    }

    // A property of type 'L' at `at`; false for another type.
    bool longProperty(std::uint64_t& at, std::uint64_t end, std::uint64_t& value)
    {
        char type = 0;
        if (at + 9 > end || !bytes(at, &type, 1) || type != 'L' || !bytes(at + 1, &value, 8))
            return false;
        at += 9;
        return true;
    }

    // A property of type 'S' at `at`, its first bytes only; false for
    // another type.
    bool stringProperty(std::uint64_t& at, std::uint64_t end, std::string& value, std::size_t kept = maxTokenKept)
    {
        char type = 0;
        std::uint32_t length = 0;
        if (at + 5 > end || !bytes(at, &type, 1) || type != 'S' || !bytes(at + 1, &length, 4) ||
            length > end - at - 5)
            return false;
        value.assign(std::min<std::size_t>(length, kept), '\0');
        if (!value.empty() && !bytes(at + 5, value.data(), value.size()))
            return false;
        at += 5 + std::uint64_t{length};
        return true;
    }

    // A scalar property (a number or a flag) at `at` as a double; false for
    // a string, an array or the end.
    bool numberProperty(std::uint64_t& at, std::uint64_t end, double& value)
    {
        char type = 0;
        if (at + 1 > end || !bytes(at, &type, 1))
            return false;
        std::uint64_t const size = type == 'C' ? 1 : type == 'Y' ? 2 : type == 'I' || type == 'F' ? 4
                                   : type == 'D' || type == 'L'   ? 8
                                                                  : 0;
        unsigned char raw[8] = {};
        if (size == 0 || size > end - at - 1 || !bytes(at + 1, raw, static_cast<std::size_t>(size)))
            return false;
        switch (type) {
        case 'C': value = raw[0]; break;
        case 'Y': { std::int16_t v; std::memcpy(&v, raw, 2); value = v; break; }
        case 'I': { std::int32_t v; std::memcpy(&v, raw, 4); value = v; break; }
        case 'F': { float v; std::memcpy(&v, raw, 4); value = static_cast<double>(v); break; }
        case 'D': std::memcpy(&value, raw, 8); break;
        default: { std::int64_t v; std::memcpy(&v, raw, 8); value = static_cast<double>(v); break; }
        }
        at += 1 + size;
        return true;
    }

    bool bytes(std::uint64_t at, void* out, std::size_t n)
    {
        if (at > size || n > size - at)
            return false;
        // The records of a section lie one after the other: most reads are
        // served from the window last read, a seek only where the walk jumps
        // over a record's body.
        if (at < windowAt || at + n > windowAt + windowLength) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(at));
            std::size_t const wanted = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), size - at));
            in.read(window.data(), static_cast<std::streamsize>(wanted));
            windowAt = at;
            windowLength = static_cast<std::size_t>(in.gcount());
            if (n > windowLength)
                return false;
        }
        std::memcpy(out, window.data() + (at - windowAt), n);
        return true;
    }

private:
    bool word(std::uint64_t at, std::uint64_t& value)
    {
        if (wide)
            return bytes(at, &value, 8);
        std::uint32_t narrow = 0;
        if (!bytes(at, &narrow, 4))
            return false;
        value = narrow;
        return true;
    }

    // Large enough for any record's header, name and the properties read.
    static constexpr std::size_t windowBytes = 64 * 1024;

    std::ifstream& in;
    std::uint64_t size;
    bool wide = false;
    std::vector<char> window = std::vector<char>(windowBytes);
    std::uint64_t windowAt = 0;
    std::size_t windowLength = 0;
};

// The children of a section, each given to `take`; false when a record of
// the list is damaged.
template <typename Take>
bool eachChild(BinaryFbx& file, BinaryFbx::Record const& section, Take&& take)
{
    std::uint64_t at = BinaryFbx::childrenAt(section);
    while (at < section.end) {
        BinaryFbx::Record child;
        if (!file.record(at, section.end, child))
            return false;
        if (child.end == 0)
            return true;
        take(child);
        at = child.end;
    }
    return true;
}

// The aperture properties of a camera attribute or of the file's template
// for them, as far as given.
struct ApertureProperties {
    std::optional<double> mode;
    std::optional<double> filmAspect;
    std::optional<double> filmWidth;
    std::optional<double> filmHeight;

    void take(std::string const& name, double value)
    {
        if (name == "ApertureMode")
            mode = value;
        else if (name == "FilmAspectRatio")
            filmAspect = value;
        else if (name == "FilmWidth")
            filmWidth = value;
        else if (name == "FilmHeight")
            filmHeight = value;
    }

    // The attribute's own values over the template's.
    FbxCameraFacts::Aperture over(ApertureProperties const& base) const
    {
        auto pick = [](std::optional<double> const& own, std::optional<double> const& fallback) {
            return own ? own : fallback;
        };
        std::optional<double> const m = pick(mode, base.mode);
        std::optional<double> aspect = pick(filmAspect, base.filmAspect);
        std::optional<double> const w = pick(filmWidth, base.filmWidth);
        std::optional<double> const h = pick(filmHeight, base.filmHeight);
        // A film ratio written out wins over the one its size would give.
        if (!(aspect && std::isfinite(*aspect) && *aspect > 0.0) && w && h && *h > 0.0)
            aspect = *w / *h;
        FbxCameraFacts::Aperture out;
        if (m && std::isfinite(*m))
            out.mode = static_cast<int>(*m);
        if (aspect && std::isfinite(*aspect) && *aspect > 0.0)
            out.filmAspect = *aspect;
        return out;
    }
};

// What the camera phase needs of the objects besides the links: the
// models' names and the camera attributes' projections and apertures.
struct CameraObjects {
    std::unordered_map<std::uint64_t, std::string> modelNames;
    std::unordered_map<std::uint64_t, double> orthographicAttributes; // id, "OrthoZoom"
    std::unordered_map<std::uint64_t, ApertureProperties> apertures;   // id, the attribute's own
    ApertureProperties cameraTemplate;
};

// Each camera attribute hangs below the model that shows it: what the
// attributes say goes to the models' names.
void cameraFactsOf(FbxLinks const& links, CameraObjects const& cameras, FbxCameraFacts& facts)
{
    for (FbxLink const& link : links.links) {
        auto const model = cameras.modelNames.find(link.parent);
        if (model == cameras.modelNames.end())
            continue;
        auto const attribute = cameras.orthographicAttributes.find(link.child);
        if (attribute != cameras.orthographicAttributes.end())
            facts.orthographic.emplace(model->second, attribute->second);
        auto const aperture = cameras.apertures.find(link.child);
        if (aperture != cameras.apertures.end())
            facts.apertures.emplace(model->second, aperture->second.over(cameras.cameraTemplate));
    }
}

// The name part of an object's "name\0\1Class" text.
std::string objectName(std::string const& text)
{
    return text.substr(0, text.find('\0'));
}

// Each numeric "P" record of the "Properties70" below a record.
template <typename Take>
void eachNumberProperty(BinaryFbx& file, BinaryFbx::Record const& owner, Take&& take)
{
    eachChild(file, owner, [&](BinaryFbx::Record const& properties) {
        if (properties.name != "Properties70")
            return;
        eachChild(file, properties, [&](BinaryFbx::Record const& p) {
            std::uint64_t at = p.propertiesAt;
            std::string name, type, label, flags;
            double value = 0.0;
            if (p.name != "P" || !file.stringProperty(at, p.propertiesEnd, name) ||
                !file.stringProperty(at, p.propertiesEnd, type) || !file.stringProperty(at, p.propertiesEnd, label) ||
                !file.stringProperty(at, p.propertiesEnd, flags) || !file.numberProperty(at, p.propertiesEnd, value))
                return;
            take(name, value);
        });
    });
}

void cameraAttribute(BinaryFbx& file, BinaryFbx::Record const& attribute, std::uint64_t id, CameraObjects& cameras)
{
    bool orthographic = false;
    double zoom = 0.0;
    ApertureProperties& aperture = cameras.apertures[id];
    eachNumberProperty(file, attribute, [&](std::string const& name, double value) {
        // 0 perspective, 1 orthographic.
        if (name == "CameraProjectionType")
            orthographic = value == 1.0;
        else if (name == "OrthoZoom")
            zoom = value;
        aperture.take(name, value);
    });
    if (orthographic && std::isfinite(zoom) && zoom > 0.0)
        cameras.orthographicAttributes[id] = zoom;
}

// The "FbxCamera" template of the "NodeAttribute" object type: what a
// camera attribute that leaves a property out has.
void cameraTemplate(BinaryFbx& file, BinaryFbx::Record const& objectType, CameraObjects& cameras)
{
    std::uint64_t at = objectType.propertiesAt;
    std::string kind;
    if (objectType.name != "ObjectType" || !file.stringProperty(at, objectType.propertiesEnd, kind) ||
        kind != "NodeAttribute")
        return;
    eachChild(file, objectType, [&](BinaryFbx::Record const& t) {
        std::uint64_t from = t.propertiesAt;
        std::string name;
        if (t.name == "PropertyTemplate" && file.stringProperty(from, t.propertiesEnd, name) && name == "FbxCamera")
            eachNumberProperty(file, t, [&](std::string const& property, double value) {
                cameras.cameraTemplate.take(property, value);
            });
    });
}

// The "DefaultCamera" of the global settings' properties.
void defaultCamera(BinaryFbx& file, BinaryFbx::Record const& properties, FbxCameraFacts& facts)
{
    if (properties.name != "Properties70")
        return;
    eachChild(file, properties, [&](BinaryFbx::Record const& p) {
        std::uint64_t at = p.propertiesAt;
        std::string name, type, label, flags, value;
        if (p.name == "P" && file.stringProperty(at, p.propertiesEnd, name) && name == "DefaultCamera" &&
            file.stringProperty(at, p.propertiesEnd, type) && file.stringProperty(at, p.propertiesEnd, label) &&
            file.stringProperty(at, p.propertiesEnd, flags) &&
            file.stringProperty(at, p.propertiesEnd, value, maxNameKept))
        {
            // Written as the model's name, by some as "Model::name".
            std::string const shown = objectName(value);
            facts.defaultCamera = shown.rfind("Model::", 0) == 0 ? shown.substr(7) : shown;
        }
    });
}

void binaryObject(BinaryFbx& file, BinaryFbx::Record const& object, FbxLinks& out, CameraObjects& cameras)
{
    std::uint64_t at = object.propertiesAt;
    std::uint64_t id = 0;
    if (object.name == "Model" && file.longProperty(at, object.propertiesEnd, id)) {
        out.models.push_back(id);
        std::string name;
        if (file.stringProperty(at, object.propertiesEnd, name, maxNameKept))
            cameras.modelNames[id] = objectName(name);
    } else if (object.name == "NodeAttribute" && file.longProperty(at, object.propertiesEnd, id)) {
        std::string name, kind;
        if (file.stringProperty(at, object.propertiesEnd, name) && file.stringProperty(at, object.propertiesEnd, kind) &&
            kind == "Camera")
            cameraAttribute(file, object, id, cameras);
    }
}

void binaryConnection(BinaryFbx& file, BinaryFbx::Record const& c, FbxLinks& out)
{
    std::uint64_t at = c.propertiesAt;
    std::string kind;
    FbxLink link;
    // A record of other types makes Assimp refuse the file: it is no link.
    if (c.name != "C" || !file.stringProperty(at, c.propertiesEnd, kind))
        return;
    LinkKind const how = kindOf(kind);
    if (how == LinkKind::ignored || !file.longProperty(at, c.propertiesEnd, link.child) ||
        !file.longProperty(at, c.propertiesEnd, link.parent))
        return;
    std::string property;
    if (how == LinkKind::propertyLink && (!file.stringProperty(at, c.propertiesEnd, property) || !property.empty()))
        return;
    out.links.push_back(link);
}

FbxLinks readBinary(std::ifstream& in, std::uint64_t size, FbxCameraFacts* facts)
{
    FbxLinks out;
    BinaryFbx file(in, size);
    if (!file.readVersion())
        return out;
    file.walkRecords(out);
    CameraObjects cameras;
    bool objects = false;
    bool connections = false;
    bool definitions = false;
    std::uint64_t at = firstRecordAt;
    while (at < size) {
        BinaryFbx::Record top;
        if (!file.record(at, size, top))
            return out;
        if (top.end == 0)
            break;
        // Assimp reads the first section of each name only.
        if (top.name == "Objects" && !objects) {
            objects = true;
            if (!eachChild(file, top, [&](BinaryFbx::Record const& r) { binaryObject(file, r, out, cameras); }))
                return out;
        } else if (top.name == "Definitions" && !definitions) {
            definitions = true;
            if (!eachChild(file, top, [&](BinaryFbx::Record const& r) { cameraTemplate(file, r, cameras); }))
                return out;
        } else if (top.name == "GlobalSettings" && facts && facts->defaultCamera.empty()) {
            if (!eachChild(file, top, [&](BinaryFbx::Record const& r) { defaultCamera(file, r, *facts); }))
                return out;
        } else if (top.name == "Connections" && !connections) {
            connections = true;
            if (!eachChild(file, top, [&](BinaryFbx::Record const& r) { binaryConnection(file, r, out); }))
                return out;
        }
        at = top.end;
    }
    if (facts)
        cameraFactsOf(out, cameras, *facts);
    out.read = true;
    return out;
}

// ---- text ----

// The text tokenizer as Assimp's: ';' comments to the end of the line,
// double-quoted strings, braces, commas, and words, a word directly followed
// by ':' being the key that starts an element.
class TextFbx {
public:
    TextFbx(std::ifstream& in, FbxCameraFacts* facts) : in(*in.rdbuf()), facts(facts) {}

    FbxLinks read()
    {
        FbxLinks out = readElements();
        if (out.read && facts)
            cameraFactsOf(out, cameras, *facts);
        return out;
    }

private:
    FbxLinks readElements()
    {
        FbxLinks out;
        for (int c = in.get(); c != eof; c = in.get()) {
            if (std::isspace(c) || c == ',')
                continue;
            if (c == ';') {
                while (c != eof && c != '\n' && c != '\r')
                    c = in.get();
                continue;
            }
            if (c == '"') {
                // Assimp's tokenizer drops a string the text ends in, and
                // its parser takes the text before it.
                if (!quoted())
                    break;
                continue;
            }
            if (c == '{') {
                // A brace with no element before it makes Assimp's parser fail.
                if (!pending)
                    return out;
                finish(out);
                open();
                out.nesting = std::max<std::uint64_t>(out.nesting, scopes);
                if (scopes > maxFbxScopeNesting)
                    return out;
                continue;
            }
            if (c == '}') {
                // A brace that closes no scope ends Assimp's parse: what
                // follows is never read.
                if (scopes == 0)
                    break;
                finish(out);
                --scopes;
                owners.pop_back();
                if (scopes == 0)
                    section = Section::other;
                continue;
            }
            word(static_cast<char>(c), out);
        }
        finish(out);
        out.read = true;
        return out;
    }

    enum class Section { other, objects, connections, definitions };
    struct Value {
        std::string text;
        bool quoted = false;
        // The token as an id, read over all of it (the text keeps only its
        // start) as Assimp reads one: the leading digits into 64 bits, and 0
        // once a digit makes the number smaller, Assimp's test for overflow.
        std::uint64_t id = 0;
        bool digits = false;   // it starts with a digit
        bool idEnded = false;  // past its leading digits, or wrapped

        void take(char c)
        {
            if (text.size() < maxTokenKept)
                text.push_back(c);
            if (idEnded || quoted)
                return;
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                idEnded = true;
                return;
            }
            digits = true;
            std::uint64_t const next = id * 10 + static_cast<std::uint64_t>(c - '0');
            idEnded = next < id;
            id = idEnded ? 0 : next;
        }
    };
    // An element whose scope is open: its key and first values.
    struct Owner {
        std::string key;
        std::vector<Value> values;
    };

    static constexpr int eof = TextUntilNul::end;

    bool quoted()
    {
        Value value;
        value.quoted = true;
        for (int c = in.get();; c = in.get()) {
            if (c == eof)
                return false;
            if (c == '"')
                break;
            value.take(static_cast<char>(c));
        }
        add(std::move(value));
        return true;
    }

    void word(char first, FbxLinks& out)
    {
        Value value;
        value.take(first);
        // An array's count, "*N": the digits after the star into 64 bits,
        // 0 once a digit makes the number smaller, as Assimp reads it.
        Value count;
        bool counting = first == '*';
        for (int c = in.peek(); c != eof; c = in.peek()) {
            if (std::isspace(c) || c == ',' || c == '{' || c == '}' || c == ';' || c == '"')
                break;
            in.get();
            if (c == ':') {
                finish(out);
                pending = true;
                key = std::move(value.text);
                values.clear();
                return;
            }
            value.take(static_cast<char>(c));
            if (counting)
                count.take(static_cast<char>(c));
            counting = counting && !count.idEnded;
        }
        if (first == '*')
            out.largestTextArray = std::max(out.largestTextArray, count.id);
        add(std::move(value));
    }

    void add(Value&& value)
    {
        // Only the first values of an element can be an id, a link or a
        // property's name and value.
        constexpr std::size_t valuesKept = 5;
        if (pending && values.size() < valuesKept)
            values.push_back(std::move(value));
    }

    // A scope for the element whose key came last.
    void open()
    {
        if (scopes == 0) {
            // Assimp reads the first section of each name only.
            if (key == "Objects" && !objectsSeen) {
                objectsSeen = true;
                section = Section::objects;
            } else if (key == "Connections" && !connectionsSeen) {
                connectionsSeen = true;
                section = Section::connections;
            } else if (key == "Definitions" && !definitionsSeen) {
                definitionsSeen = true;
                section = Section::definitions;
            } else {
                section = Section::other;
            }
        }
        ++scopes;
        owners.push_back(Owner{key, values});
    }

    // An id as Assimp's text reader parses one; a word that does not start
    // with a digit is none (Assimp refuses the file).
    static bool id(Value const& value, std::uint64_t& out)
    {
        out = value.id;
        return !value.quoted && value.digits;
    }

    // The element whose key came last, ended by the next key or a brace.
    void finish(FbxLinks& out)
    {
        if (pending && key == "P")
            cameraProperty();
        if (!pending || scopes != 1) {
            pending = false;
            return;
        }
        pending = false;
        std::uint64_t first = 0;
        if (section == Section::objects && key == "Model" && !values.empty() && id(values[0], first)) {
            out.models.push_back(first);
            // Written "Model::name"; Assimp names the camera by the part
            // after the class.
            if (values.size() > 1 && values[1].quoted) {
                std::string const& text = values[1].text;
                std::size_t const split = text.find("::");
                cameras.modelNames[first] = split == std::string::npos ? text : text.substr(split + 2);
            }
        }
        if (section != Section::connections || key != "C" || values.size() < 3 || !values[0].quoted)
            return;
        LinkKind const how = kindOf(values[0].text);
        FbxLink link;
        if (how == LinkKind::ignored || !id(values[1], link.child) || !id(values[2], link.parent))
            return;
        if (how == LinkKind::propertyLink && (values.size() < 4 || !values[3].quoted || !values[3].text.empty()))
            return;
        out.links.push_back(link);
    }

    // A "P" element of a camera attribute's properties, or of the file's
    // template for camera attributes.
    void cameraProperty()
    {
        if (values.size() < 5 || !values[0].quoted || values[4].quoted || owners.size() < 3 ||
            owners.back().key != "Properties70")
            return;
        char* end = nullptr;
        double const value = std::strtod(values[4].text.c_str(), &end);
        if (end == values[4].text.c_str())
            return;
        Owner const& holder = owners[owners.size() - 2];
        std::uint64_t attribute = 0;
        if (section == Section::objects && owners.size() == 3 && holder.key == "NodeAttribute" &&
            holder.values.size() >= 3 && holder.values[2].text == "Camera" && id(holder.values[0], attribute))
            cameras.apertures[attribute].take(values[0].text, value);
        else if (section == Section::definitions && owners.size() == 4 && holder.key == "PropertyTemplate" &&
                 !holder.values.empty() && holder.values[0].text == "FbxCamera" && owners[1].key == "ObjectType" &&
                 !owners[1].values.empty() && owners[1].values[0].text == "NodeAttribute")
            cameras.cameraTemplate.take(values[0].text, value);
    }

    TextUntilNul in;
    FbxCameraFacts* facts;
    CameraObjects cameras;
    std::vector<Owner> owners;
    bool definitionsSeen = false;
    std::size_t scopes = 0;
    Section section = Section::other;
    bool objectsSeen = false;
    bool connectionsSeen = false;
    bool pending = false;
    std::string key;
    std::vector<Value> values;
};

bool endsWithNoCase(std::string const& text, char const* suffix)
{
    std::size_t const n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    return true;
}

} // namespace

FbxLinks readFbxLinks(std::string const& path, FbxCameraFacts* cameras)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    std::ifstream in(path, std::ios::binary);
    char head[textSniffBytes] = {};
    in.read(head, sizeof head);
    std::size_t const got = in ? sizeof head : static_cast<std::size_t>(in.gcount());
    if (got >= binaryMagicLength && std::memcmp(head, binaryMagic, binaryMagicLength) == 0)
        return readBinary(in, static_cast<std::uint64_t>(status.st_size), cameras);
    std::string sniffed(head, got);
    for (char& c : sniffed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!endsWithNoCase(path, ".fbx") && sniffed.find("fbx") == std::string::npos)
        return {};
    in.clear();
    in.seekg(0);
    return TextFbx(in, cameras).read();
}

} // namespace tq::quelt_sdk
