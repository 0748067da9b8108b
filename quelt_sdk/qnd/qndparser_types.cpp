#include "quelt_sdk/qnd/qndparser.h"

namespace tq::quelt_sdk::impl {

ds::HashMap<String, AttrType> s_attrTypeMap;
ds::HashMap<String, DataType> s_scalarBufferTypeMap;
ds::HashMap<String, DataType> s_vectorBufferTypeMap;

namespace {

// Fills the three tables while the library loads, after the tables above are
// constructed (same translation unit, later definition) and before any
// document can be read. The filling order is part of the tables' contract:
// entries of one bucket keep it.
struct KeywordTables {
    KeywordTables()
    {
        static constexpr struct {
            char const* keyword;
            AttrType type;
        } attrTypes[] = {
            {"null", AttrType::Null},     {"bool", AttrType::Bool},     {"int", AttrType::Int},
            {"uint", AttrType::UInt},     {"real", AttrType::Real},     {"vec2", AttrType::Vec2},
            {"vec3", AttrType::Vec3},     {"vec4", AttrType::Vec4},     {"pos2", AttrType::Pos2},
            {"pos3", AttrType::Pos3},     {"quat", AttrType::Quat},     {"rgba", AttrType::Rgba},
            {"mat3", AttrType::Mat3},     {"mat4", AttrType::Mat4},     {"node", AttrType::Node},
            {"string", AttrType::String}, {"buffer", AttrType::Buffer}, {"array", AttrType::Array},
            {"object", AttrType::Object},
        };
        for (auto const& entry : attrTypes)
            s_attrTypeMap.set(String(entry.keyword), entry.type);

        struct DataKeyword {
            char const* keyword;
            DataType type;
        };
        static constexpr DataKeyword scalarTypes[] = {
            {"char", DataType::Char},     {"byte", DataType::Byte},     {"int16", DataType::Int16},
            {"int32", DataType::Int32},   {"int64", DataType::Int64},   {"uint16", DataType::UInt16},
            {"uint32", DataType::UInt32}, {"uint64", DataType::UInt64}, {"float", DataType::Float},
            {"double", DataType::Double},
        };
        for (auto const& entry : scalarTypes)
            s_scalarBufferTypeMap.set(String(entry.keyword), entry.type);

        static constexpr DataKeyword vectorTypes[] = {
            // float
            {"vec2f", DataType::Vec2f}, {"vec3f", DataType::Vec3f}, {"vec4f", DataType::Vec4f},
            {"pos2f", DataType::Pos2f}, {"pos3f", DataType::Pos3f}, {"quatf", DataType::Quatf},
            {"mat3f", DataType::Mat3f}, {"mat4f", DataType::Mat4f}, {"rgbf", DataType::Rgbf},
            {"rgbaf", DataType::Rgbaf}, {"hsvf", DataType::Hsvf},   {"hslf", DataType::Hslf},
            // double
            {"vec2d", DataType::Vec2d}, {"vec3d", DataType::Vec3d}, {"vec4d", DataType::Vec4d},
            {"pos2d", DataType::Pos2d}, {"pos3d", DataType::Pos3d}, {"quatd", DataType::Quatd},
            {"mat3d", DataType::Mat3d}, {"mat4d", DataType::Mat4d}, {"rgbd", DataType::Rgbd},
            {"rgbad", DataType::Rgbad}, {"hsvd", DataType::Hsvd},   {"hsld", DataType::Hsld},
            // int
            {"vec2i", DataType::Vec2i}, {"vec3i", DataType::Vec3i}, {"vec4i", DataType::Vec4i},
            {"pos2i", DataType::Pos2i}, {"pos3i", DataType::Pos3i}, {"mat3i", DataType::Mat3i},
            {"mat4i", DataType::Mat4i},
            // unsigned
            {"vec2u", DataType::Vec2u}, {"vec3u", DataType::Vec3u}, {"vec4u", DataType::Vec4u},
            // bytes
            {"rgb8", DataType::Rgb8},   {"rgba8", DataType::Rgba8},
        };
        for (auto const& entry : vectorTypes)
            s_vectorBufferTypeMap.set(String(entry.keyword), entry.type);
    }
};

KeywordTables const s_keywordTables;

} // namespace

AttrType QndParser::getAttrType(String name)
{
    auto const* node = s_attrTypeMap.findNode(name);
    return node ? node->value : AttrType::Null;
}

bool QndParser::isDataType(String name)
{
    return s_scalarBufferTypeMap.findNode(name) != nullptr || s_vectorBufferTypeMap.findNode(name) != nullptr;
}

DataType QndParser::getDataType(String name)
{
    if (auto const* node = s_scalarBufferTypeMap.findNode(name))
        return node->value;
    if (auto const* node = s_vectorBufferTypeMap.findNode(name))
        return node->value;
    return DataType::Null;
}

} // namespace tq::quelt_sdk::impl
