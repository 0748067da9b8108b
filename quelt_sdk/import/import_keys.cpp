#include "quelt_sdk/import/import_keys.h"

#include "quelt_sdk/import/importer.h"

namespace tq::quelt_sdk {

namespace {

constexpr unsigned long tagDigits = 8;

String textOf(aiString const& name)
{
    return String(name.C_Str(), name.length);
}

} // namespace

ContentTag& ContentTag::addCount(unsigned long long count)
{
    return add(String(count));
}

ContentTag& ContentTag::addBytes(void const* data, unsigned long size)
{
    return add(tq::hash(static_cast<char const*>(data), size));
}

String ContentTag::text() const
{
    return String(static_cast<unsigned long long>(m_seed)).substring(0, tagDigits);
}

math::Mat4d localMatrix(aiMatrix4x4 const& a)
{
    float const columns[16] = {a.a1, a.b1, a.c1, a.d1, a.a2, a.b2, a.c2, a.d2,
                               a.a3, a.b3, a.c3, a.d3, a.a4, a.b4, a.c4, a.d4};
    math::Mat4d m{};
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<double>(columns[i]);
    return m;
}

String matrixText(aiMatrix4x4 const& a)
{
    math::Mat4d const m = localMatrix(a);
    String text = String::format(m[0]);
    for (int i = 1; i < 16; ++i)
        text = text + " " + String::format(m[i]);
    return text;
}

String materialTag(aiMaterial const* material)
{
    aiString name;
    aiGetMaterialString(material, AI_MATKEY_NAME, &name); // stays empty without one
    ContentTag tag;
    tag.add(textOf(name)).addCount(material->mNumProperties);
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        aiMaterialProperty const* const property = material->mProperties[i];
        if (property && property->mData && property->mDataLength != 0)
            tag.addBytes(property->mData, property->mDataLength);
    }
    return tag.text();
}

String meshTag(aiMesh const* mesh)
{
    return ContentTag()
        .add(textOf(mesh->mName))
        .addCount(mesh->mPrimitiveTypes)
        .addCount(mesh->mNumVertices)
        .addCount(mesh->mNumFaces)
        .text();
}

String nodeTag(aiNode const* node)
{
    return ContentTag()
        .add(textOf(node->mName))
        .add(matrixText(node->mTransformation))
        .addCount(node->mNumChildren)
        .addCount(node->mNumMeshes)
        .text();
}

String cameraTag(aiCamera const* camera)
{
    return ContentTag().add(textOf(camera->mName)).text();
}

String makeKeyName(String prefix, String /*name*/, String tag, String kind)
{
    return String::format("ai%s_%s", prefix.buf(), String::format("%s%s", kind.buf(), tag.buf()).buf());
}

String Importer::freeName(String key) const
{
    if (!scene.findNode(key))
        return key;
    // The search goes on where the last one for the key ended, which gives
    // the same name as starting at "_2" again: one model copied 65,000 times
    // below its parents, each copy under the same key, took a minute so.
    unsigned long long& n = freeSuffixFrom.try_emplace(key.buf(), 2).first->second;
    for (;; ++n) {
        String const candidate = key + String::format("_%llu", n).buf();
        if (!scene.findNode(candidate))
            return candidate;
    }
}

Node Importer::findOrCreateNode(bool& found, String type, String name, String displayName)
{
    Node const existing = scene.findNode(name);
    // Exactly the type: a node of a derived type under the name is another
    // kind of thing and is left alone.
    if (existing && existing.type() == type) {
        found = true;
        return existing;
    }
    found = false;
    return scene.createNode(type, name, displayName);
}

} // namespace tq::quelt_sdk
