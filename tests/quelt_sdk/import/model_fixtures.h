#pragma once

// Small model files the import tests write: each the least that shows one
// behaviour.

#include <string>

namespace import_test {

// A quad and a triangle with normals, no materials.
inline std::string const quadObj = "o quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nvn 0 0 1\n"
                                   "f 1//1 2//1 3//1 4//1\nf 2//1 5//1 3//1\n";

// One pentagon.
inline std::string const pentagonObj = "v 0 0 0\nv 1 0 0\nv 1.5 1 0\nv 0.5 1.5 0\nv -0.5 1 0\nf 1 2 3 4 5\n";

// An ASCII FBX with one triangle and the given global settings lines.
inline std::string fbxWith(std::string const& settings)
{
    return "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n" +
           settings +
           "\t}\n}\n"
           "Objects:  {\n"
           "\tGeometry: 100, \"Geometry::tri\", \"Mesh\" {\n"
           "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,1,0,0,0,1,0\n\t\t}\n"
           "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t}\n"
           "\tModel: 200, \"Model::tri\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
           "Connections:  {\n\tC: \"OO\",100,200\n\tC: \"OO\",200,0\n}\n";
}

// Y up, Z to the front, in centimetres.
inline std::string const yUpFbxSettings = "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
                                          "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
                                          "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
                                          "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
                                          "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
                                          "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
                                          "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n";

// An ASCII FBX in metres with a cube about the origin and the camera "shot"
// ten units up the file's y axis, its own entries asking for 1920 x 1080.
inline std::string const cameraCubeFbx =
    "; FBX 7.4.0 project file\n"
    "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
    "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
    "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",100\n\t}\n}\n"
    "Objects:  {\n"
    "\tGeometry: 100, \"Geometry::cube\", \"Mesh\" {\n"
    "\t\tVertices: *24 {\n\t\t\ta: -1,-1,-1,1,-1,-1,1,1,-1,-1,1,-1,-1,-1,1,1,-1,1,1,1,1,-1,1,1\n\t\t}\n"
    "\t\tPolygonVertexIndex: *24 {\n\t\t\ta: 0,3,2,-2,4,5,6,-8,0,1,5,-5,1,2,6,-6,2,3,7,-7,3,0,4,-8\n\t\t}\n\t}\n"
    "\tModel: 200, \"Model::cube\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
    "\tNodeAttribute: 300, \"NodeAttribute::shot\", \"Camera\" {\n\t\tTypeFlags: \"Camera\"\n\t}\n"
    "\tModel: 400, \"Model::shot\", \"Camera\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
    "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,10,0\n"
    "\t\t\tP: \"AspectW\", \"double\", \"Number\", \"\",1920\n"
    "\t\t\tP: \"AspectH\", \"double\", \"Number\", \"\",1080\n\t\t}\n\t}\n}\n"
    "Connections:  {\n\tC: \"OO\",100,200\n\tC: \"OO\",200,0\n\tC: \"OO\",300,400\n\tC: \"OO\",400,0\n}\n";

// A glTF triangle whose buffer lies at uri.
std::string gltfTriangle(std::string const& uri);
// The 42 bytes of that buffer: three positions and three 16-bit indices.
std::string gltfTriangleBuffer();

} // namespace import_test
