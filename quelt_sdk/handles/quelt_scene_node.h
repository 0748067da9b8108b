#pragma once

// The host's view of one node of a scene: identity and type, display name,
// labels and help, inputs and outputs, parenting through "children" inputs,
// scene paths, the node library behind the type, its procedures, icons, help
// page, mesh check, point cloud, dependencies, serialization and cloning.
//
// Every method of a node that refers to nothing answers the empty value of
// its result (false, 0, empty text, list, vector or handle) and calls
// nothing; the few that answer otherwise say so. On a full handle a method
// makes one call on the node; inputs() and outputs() walk the node's lists,
// one element at a time. The handle itself never logs and never throws: what
// goes wrong is reported by the node, in the log.
//
// The result classes are only named here; quelt_sdk/handles/quelt_scene.h brings
// them all.

#include "core/containers/tq_bufref.h"
#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Node : public RefersTo<interfaces::INode> {
public:
    Node() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Node(interfaces::INode* node) noexcept : RefersTo(node) {}
    Node(Node const&) noexcept = default;
    Node(Node&&) noexcept = default;
    Node& operator=(Node const&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    ~Node() override;

    // Internal nodes alive in the process; for diagnostics.
    static long long instanceCount();

    // ---- Identity, type and state -----------------------------------------------------
    String id() const;
    String name() const; // the same text as id()
    String type() const;
    String typeDesc() const; // the type, then its bases in brackets
    StringVector bases() const;
    bool isTypeOf(String type) const;
    bool isTypeOf(StringVector types) const; // any of them
    bool isAbstract() const;
    bool isInternal() const;
    // The node of the new type that replaces this one in its scene.
    Node convertTo(String type);
    // 0 when the node's type is in the list.
    unsigned long long hash(StringVector exclude) const;
    bool dirty(bool dependencies) const;
    void setDirty(bool dirty);
    Scene scene(bool local) const;
    Input meta() const; // the "_meta" input, made on first use
    // Observers are never owned; a node keeps each one once.
    bool subscribe(NodeObserver* observer);
    bool unsubscribe(NodeObserver* observer);
    bool unsubscribeAll();

    // ---- Display name, label, help and layout -----------------------------------------
    String displayName() const;
    bool setDisplayName(String name);
    String label(String lang) const; // lang: a language code
    String help(String lang) const;
    Layout layout() const;

    // ---- Inputs ---------------------------------------------------------------------
    // Names are compared without regard to case. input() and operator[] make
    // a missing input (untyped, with an error in the log); findInput() never
    // does.
    unsigned long long inputCount() const;
    bool hasInput(String name, AttrType type) const; // Null: of any type
    bool hasInput(unsigned long long index, AttrType type) const;
    Input input(String name);
    Input input(String name) const;
    Input input(unsigned long long index);
    Input input(unsigned long long index) const;
    Input operator[](String name);
    Input operator[](String name) const;
    Input operator[](unsigned long long index);
    Input operator[](unsigned long long index) const;
    // Also by a dotted input path.
    Input findInput(String nameOrPath) const;
    // A dotted path with element indices.
    Input parseInputPath(String path);
    Input createInput(String name, AttrType type);
    Input createArray(String name, AttrType elementType);
    bool removeInput(String name);
    bool removeInput(unsigned long long index);
    bool removeLastInput();
    bool clearInputs();
    InputVector inputs() const;

    // ---- Outputs --------------------------------------------------------------------
    unsigned long long outputCount() const;
    bool hasOutput(String name, AttrType type) const;
    bool hasOutput(unsigned long long index, AttrType type) const;
    Output output(String name) const;
    Output output(unsigned long long index) const;
    Output findOutput(String nameOrPath) const;
    Output createOutput(String name, AttrType type);
    bool removeOutput(String name);
    bool removeOutput(unsigned long long index);
    bool removeLastOutput();
    bool clearOutputs();
    OutputVector outputs() const;

    // ---- File-path nodes ("dir", "file" and "ext" inputs) -------------------------------
    bool isPath() const;
    String asPath() const;
    bool setPath(String path);
    bool setPath(String dir, String file, String ext);

    // ---- Hierarchy, dependencies and scene paths -------------------------------------
    // Depth 0: direct children only; negative: no limit.
    NodeVector children(long long depth) const;
    // The index in the parent's "children", or a negative code (-1 on an
    // empty handle).
    long long indexIn(Node parent) const;
    bool parentTo(Node parent);
    bool unparentFrom(Node parent);
    NodeVector dependencies(bool sorted, bool downstream) const;
    // visibleOnly keeps only the visible paths.
    PathVector paths(String type, bool visibleOnly) const;
    PathVector paths(StringVector types, bool visibleOnly) const;
    PathVector pathsTo(Node node, bool visibleOnly) const;
    PathVector pathsTo(String id, bool visibleOnly) const;
    Path firstPathTo(Node node, bool visibleOnly) const;
    Path firstPathTo(String id, bool visibleOnly) const;

    // ---- Node library, procedures and data -------------------------------------------
    LibInfo libInfo() const;
    String libPath() const;
    String libID() const;
    bool hasNodeInit() const;
    bool hasNodePrep() const;
    bool hasNodeEval() const;
    bool hasNodeModify() const;
    bool hasNodeChanged() const;
    bool hasNodeFree() const;
    bool nodePrep();
    // The flags are filled by the type's Modify procedure.
    bool nodeModify(interfaces::ModifyFlags* flags, Node target);
    bool nodeChanged(Input input);
    void* data() const;

    // ---- Icons, documentation, checks and copies --------------------------------------
    // On an empty handle: empty with ownOnly, else the question-mark icon.
    String svgIcon(bool ownOnly) const;
    Svg renderSvg(int xres, int yres, unsigned int bg, bool bgr) const;
    // The HTML page of the node's type; the text does not change it.
    String htmlHelp(bool standalone, String unused) const;
    // Empty when the node's mesh data are consistent.
    String checkMesh() const;
    unsigned long long pointCloudCount() const;
    BufRef pointCloud(double fraction, long long maxCount);
    String serialize(bool withDeps, bool withDefaults) const;
    Node clone(bool deep);
};

} // namespace tq::quelt_sdk
