// usage: node dump_schemas.js [<out.json>]
// Writes, for every schema type listed below that the WebAssembly USD module
// knows, the properties a prim of that type has with nothing authored: name,
// kind (attribute or relationship), value type name, variability and the
// fallback value at the default time. The dump is the source of our schema
// tables and the reference their test compares against; it is committed, so
// neither the build nor the tests ever run this script.
//
// Typed schemas are read from a prim defined with the type, applied API
// schemas from an untyped prim that applies them (a multiple-apply schema
// under the instance name "inst"). The module's bindings give names and
// fallbacks directly; the value type name and the variability come from
// authoring each fallback back onto the prim and reading the layer's text,
// where the stage writes the attribute with the type and variability of its
// definition. Types the module cannot author (int64[], quath[]) keep their
// value type name null, and the table spells them out.
const fs = require('fs');
const path = require('path');

const out = process.argv[2] || path.join(__dirname, '../../tests/data/usd/schemas/oracle_schemas.json');

const typed = [
  'Xform', 'Scope', 'Mesh', 'Sphere', 'Cylinder', 'Capsule', 'Cube', 'Cone', 'Plane', 'Camera',
  'PointInstancer', 'GeomSubset',
  'DomeLight', 'SphereLight', 'DiskLight', 'RectLight', 'DistantLight', 'CylinderLight',
  'Material', 'Shader', 'NodeGraph',
  'RenderSettings', 'RenderProduct',
];
const applied = ['LightAPI', 'ShapingAPI', 'MaterialBindingAPI', 'CollectionAPI:inst'];

process.env.QUELT_USD_ORACLE_WASM_DIR = path.join(__dirname, 'node_modules/three-usdz-loader/external');
process.env.QUELT_USD_ORACLE_SHIM = path.join(__dirname, 'shim.js');
global.require = require;
eval.call(null, fs.readFileSync(process.env.QUELT_USD_ORACLE_SHIM, 'utf8'));

function primName(i) { return 'p' + i; }

// "    uniform token orientation = ..." -> [name, {typeName, variability}]
function declaredTypes(layerText) {
  const types = new Map();
  let prim = null;
  for (const line of layerText.split('\n')) {
    const def = /^def (?:\w+ )?"(\w+)"/.exec(line);
    if (def) { prim = def[1]; continue; }
    const attr = /^\s+(uniform\s+)?([\w\[\]]+)\s+([\w:]+)\s*=/.exec(line);
    if (prim && attr)
      types.set(prim + '.' + attr[3], { typeName: attr[2], variability: attr[1] ? 'uniform' : 'varying' });
  }
  return types;
}

function fallbackToAuthor(cppType, value) {
  if (value !== undefined) return value;
  if (cppType.startsWith('VtArray<')) return [];
  if (cppType === 'TfToken' || cppType === 'std::string' || cppType === 'SdfAssetPath') return '';
  if (cppType === 'bool') return false;
  return undefined;
}

getUsdModule({}).then((usd) => {
  usd.FS.mkdir('/work');
  const kinds = [...typed.map((t) => ({ name: t, typed: true })), ...applied.map((t) => ({ name: t, typed: false }))];
  let text = '#usda 1.0\n';
  kinds.forEach((k, i) => {
    text += k.typed ? 'def ' + k.name + ' "' + primName(i) + '" {}\n'
                    : 'def "' + primName(i) + '" (prepend apiSchemas = ["' + k.name + '"]) {}\n';
  });
  usd.FS.writeFile('/work/schemas.usda', text);
  const stage = usd.UsdStage.Open('/work/schemas.usda');
  const dump = { generator: 'tools/usd-oracle/dump_schemas.js', schemas: [] };
  const pending = [];
  kinds.forEach((k, i) => {
    const prim = stage.GetPrimAtPath('/' + primName(i));
    const names = [...prim.GetPropertyNames()];
    // A type the module lacks leaves an untyped prim without properties.
    const entry = { schema: k.name, kind: k.typed ? 'typed' : 'appliedAPI', properties: [] };
    for (const name of names) {
      const attr = prim.GetAttribute(name);
      const cppType = attr.GetTypeName();
      if (cppType === 'TfType::_Unknown') {
        entry.properties.push({ name, kind: 'relationship' });
        continue;
      }
      const value = attr.Get();
      const prop = { name, kind: 'attribute', cppType, fallback: value === undefined ? null : value };
      entry.properties.push(prop);
      const authored = fallbackToAuthor(cppType, value);
      if (authored === undefined) continue;
      try {
        attr.Set(authored);
        pending.push({ key: primName(i) + '.' + name, prop });
      } catch (e) {
        // Left without a value type name.
      }
    }
    dump.schemas.push(entry);
  });
  const types = declaredTypes(stage.GetRootLayer().ExportToString());
  for (const p of pending) {
    const t = types.get(p.key);
    if (t) Object.assign(p.prop, t);
  }
  for (const s of dump.schemas)
    for (const p of s.properties)
      if (p.kind === 'attribute' && !('typeName' in p)) Object.assign(p, { typeName: null, variability: null });
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, JSON.stringify(dump, null, 1) + '\n');
  console.log('wrote ' + out + ' (' + dump.schemas.length + ' schemas)');
  process.exit(0);
}).catch((e) => {
  console.error(e);
  process.exit(1);
});
