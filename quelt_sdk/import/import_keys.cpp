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

String matrixText(aiMatrix4x4 const& m)
{
    // Column by column: Assimp stores rows, and its translation is column 4.
    float const columns[16] = {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
                               m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
    String text = String::format(static_cast<double>(columns[0]));
    for (int i = 1; i < 16; ++i)
        text = text + " " + String::format(static_cast<double>(columns[i]));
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
