#pragma once

// Per-vertex tangent spaces of a polygon mesh (triangles and quads), for
// normal mapping. The mesh is reached only through callbacks, so any layout
// of positions, normals and texture coordinates can be served.
//
// The method: every face corner takes the direction in which the texture's
// u coordinate grows across its two edges (and the v direction, for the
// handedness), made orthogonal to the corner's normal. Corners with equal
// position, normal and texture coordinate form one vertex; their directions
// are summed, weighted by the corner angle, separately for corners whose
// texture mapping keeps and mirrors the face's orientation, so a mirrored UV
// seam never averages two opposite tangents. The sum, made orthogonal to the
// normal again and normalised, is the tangent; its sign tells on which side
// of normal x tangent the v direction (the bitangent) lies.
//
// A corner whose own texture triangle is degenerate (zero area, or no u
// direction left after the projection) takes the tangent of its vertex from
// the other corners; a vertex with no usable direction at all takes that of
// another corner of its face. When a whole face has none, the call fails and
// writes nothing: the caller has a fallback of its own.

namespace tq::quelt {

struct SMikkTSpaceContext;

// The six callbacks. Faces are numbered 0 to getNumFaces() - 1, the corners of
// a face 0 to getNumVerticesOfFace() - 1; faces of other than 3 or 4 corners
// are passed over.
struct SMikkTSpaceInterface {
    int (*getNumFaces)(SMikkTSpaceContext const* context);
    int (*getNumVerticesOfFace)(SMikkTSpaceContext const* context, int face);
    void (*getPosition)(SMikkTSpaceContext const* context, float position[3], int face, int corner);
    void (*getNormal)(SMikkTSpaceContext const* context, float normal[3], int face, int corner);
    void (*getTexCoord)(SMikkTSpaceContext const* context, float uv[2], int face, int corner);
    // Receives the unit tangent and the sign (+1 or -1) of every corner.
    void (*setTSpaceBasic)(SMikkTSpaceContext const* context, float const tangent[3], float sign, int face,
                           int corner);
};

struct SMikkTSpaceContext {
    SMikkTSpaceInterface const* callbacks = nullptr;
    void* userData = nullptr;
};

// Computes the tangent of every corner of every face and hands each to
// setTSpaceBasic. Nonzero on success; 0, with nothing written, when a callback
// is missing, the mesh has no faces, memory runs out or some vertex has no
// usable tangent direction.
int genTangSpaceDefault(SMikkTSpaceContext const* context);

} // namespace tq::quelt
