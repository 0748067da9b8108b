// What a render depends on: the state node and everything upstream of it.
// The scene tells which nodes those are, whether any changed since the last
// check, and a hash of their render-relevant values. Both answers are cached
// in atomics and dropped by every change (each notification marks the scene
// dirty), so repeated questions between two changes cost one load each.
//
// None of this creates a node or an input or notifies anybody: the state and
// global nodes are looked up, never made, and the caller's exclusion list is
// not touched.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node_hash_memo.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// Names whose values change the picture's development, not the scene: a
// render state saved with other values of these still resumes.
char const* const kAlwaysExcluded[] = {
    "settings", "renderPass", "tonemapping", "lensFilter", "colorSpace", "iprDenoise", "denoise", "denoiseImage",
    "denoiserTextureStrength", "bloom", "diffraction", "iso", "ev", "exposureMode", "sharpness", "filters",
};

unsigned long long combine(unsigned long long h, unsigned long long n)
{
    return h ^ (n + 0x9e3779b9ull + (h << 6) + (h >> 2));
}

bool containsExact(StringVector const& list, char const* text)
{
    return list.contains(String(text), false);
}

} // namespace

bool Scene::isDirtyStateCached() const noexcept
{
    return m_dirtyStateCached.load();
}

INodeIterator* Scene::stateDependencies(StringVector types, bool ordered) const
{
    NodeList kept;
    INode* s = state(false);
    if (!s)
        return new NodeIterator(kept, false, false);

    auto keepOnce = [&kept](INode* node) {
        if (!node)
            return;
        for (INode* k : kept) {
            if (k == node)
                return;
        }
        kept.push_back(node);
    };

    INodeIterator* deps = s->dependencies(ordered, false);
    if (deps) {
        for (INode* node = deps->first(); node; node = deps->next()) {
            if (types.empty() || node->isTypeOfAny(types))
                kept.push_back(node);
        }
    }
    if (types.empty() || containsExact(types, "global"))
        keepOnce(global(false));
    if (types.empty() || containsExact(types, "state"))
        keepOnce(s);

    // The new iterator counts its nodes before the dependency list lets go.
    INodeIterator* result = new NodeIterator(kept, false, false);
    if (deps)
        deps->decRef();
    return result;
}

bool Scene::isDirty() const
{
    if (m_dirtyStateCached.load())
        return m_dirty.load();

    auto* self = const_cast<Scene*>(this);
    bool dirty = false;
    self->m_dirty.store(false);
    if (INodeIterator* deps = stateDependencies(StringVector(), false)) {
        // Every node is asked: the deep test also brings each node's own flag
        // up to date.
        for (INode* node = deps->first(); node; node = deps->next()) {
            if (node->dirty(true))
                dirty = true;
        }
        deps->decRef();
    }
    if (dirty)
        self->m_dirty.store(true);

    self->m_hash.store(m_invalidHash);
    hash(StringVector());

    self->m_dirtyStateCached.store(true);
    return m_dirty.load();
}

unsigned long long Scene::hash(StringVector exclusions) const
{
    auto* self = const_cast<Scene*>(this);
    unsigned long long const key = exclusions.hash();
    if (key != m_hashExclusionKey.load())
        self->m_hash.store(m_invalidHash);
    unsigned long long const cached = m_hash.load();
    if (cached != m_invalidHash)
        return cached;
    self->m_hashExclusionKey.store(key);

    // A list of our own: the caller's list (whose copies share storage) keeps
    // what it held, and its hash stays the cache key.
    StringVector list = exclusions.dup();
    for (char const* name : kAlwaysExcluded) {
        if (!list.contains(String(name), true))
            list.push_back(String(name));
    }

    // One memo for the whole scene: the nodes hashed below one state
    // dependency are hashed below the next too.
    NodeHashMemo const memo;
    unsigned long long h = 0;
    INode* s = state(false);
    if (s) {
        if (INodeIterator* deps = s->dependencies(true, false)) {
            for (INode* node = deps->first(); node; node = deps->next()) {
                if (node->isAbstract() || node->isInternal())
                    continue;
                unsigned long long const n = node->hash(list);
                if (n != 0)
                    h = combine(h, n);
            }
            deps->decRef();
        }
    }

    if (INode* set = settings(false)) {
        for (char const* name : {"camera", "environment", "defaultMaterial", "overrideMaterial"}) {
            String const key(name);
            // A missing input hashes as an empty one would: 0, still combined.
            IInput* input = set->hasInputNamed(key, AttrType::Null) ? set->inputNamed(key) : nullptr;
            h = combine(h, input ? input->hash(list) : 0);
        }
    }

    self->m_hash.store(h);
    return h;
}

} // namespace tq::quelt_sdk::impl
