#pragma once

// Names of the SDK's interfaces and handles, for headers that only pass
// pointers and handles along.

#include <cstdint>

namespace tq::quelt_sdk {

struct EvalCtx;
struct CamCtx;
struct DirectColour;

class Input;
class Output;
class Node;
class Layout;
class Path;
class EnumItem;
class Svg;
class LibInfo;
class PbrTextureSet;
class Scene;
class NodeObserver;

class InputVector;
class OutputVector;
class NodeVector;
class LayoutVector;
class EnumItemVector;
class PathVector;
class SvgVector;

namespace interfaces {

class IAttr;
class IInputContainer;
class IInput;
class IOutput;
class IAttrInfo;
class IEnumItem;
class ISvg;
class INode;
class INodeIterator;
class ILayout;
class IPath;
class IPathIterator;
class ILibInfo;
class IPbrTextureSet;
class IScene;

// The change bits a node type's Modify procedure ORs in; the engine maps them
// onto its update flags.
using ModifyFlags = std::uint32_t;

} // namespace interfaces

} // namespace tq::quelt_sdk
