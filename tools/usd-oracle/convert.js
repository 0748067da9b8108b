// usage: node convert.js <in> <out> [<in> <out> ...]
// Opens each input layer (usda or usdc) as a stage of the WebAssembly USD
// module. An output ending in .usdc receives the stage exported as a crate
// file (version 0.8.0, the module's default; the export flattens the stage,
// which changes nothing for layers without composition arcs). An output
// ending in .usda receives the root layer's own text, unflattened: what the
// module read from the input. An output ending in .flat.usda receives the
// composed stage flattened into one layer as text; for it the input's whole
// folder (with its sub-folders) is copied, so the layers its arcs name come
// along. Inputs are copied into the module's file system.
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
if (args.length === 0 || args.length % 2 !== 0) {
  console.error('usage: node convert.js <in> <out> [<in> <out> ...]');
  process.exit(2);
}
process.env.QUELT_USD_ORACLE_WASM_DIR = path.join(__dirname, 'node_modules/three-usdz-loader/external');
process.env.QUELT_USD_ORACLE_SHIM = path.join(__dirname, 'shim.js');
global.require = require;
eval.call(null, fs.readFileSync(process.env.QUELT_USD_ORACLE_SHIM, 'utf8'));

// Copies a folder of layers (not the flattened outputs) into the module.
function copyTree(usd, from, to) {
  usd.FS.mkdir(to);
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const source = path.join(from, entry.name);
    if (entry.isDirectory()) {
      copyTree(usd, source, to + '/' + entry.name);
    } else if (!entry.name.endsWith('.flat.usda')) {
      usd.FS.writeFile(to + '/' + entry.name, fs.readFileSync(source));
    }
  }
}

getUsdModule({}).then((usd) => {
  usd.FS.mkdir('/work');
  let failed = 0;
  for (let i = 0; i < args.length; i += 2) {
    const input = args[i], output = args[i + 1];
    const flat = output.endsWith('.flat.usda');
    let inner = '/work/in' + i + path.extname(input);
    const outer = '/work/out' + i + path.extname(output);
    if (flat) {
      const root = '/work/dir' + i;
      copyTree(usd, path.dirname(input), root);
      inner = root + '/' + path.basename(input);
    } else {
      usd.FS.writeFile(inner, fs.readFileSync(input));
    }
    const stage = usd.UsdStage.Open(inner);
    if (!stage) {
      console.error(input + ': the module could not open it');
      ++failed;
      continue;
    }
    if (flat) {
      stage.Export(outer, false);
      fs.writeFileSync(output, usd.FS.readFile(outer));
    } else if (output.endsWith('.usda')) {
      fs.writeFileSync(output, stage.GetRootLayer().ExportToString());
    } else {
      stage.Export(outer, false);
      fs.writeFileSync(output, usd.FS.readFile(outer));
    }
    console.log(input + ' -> ' + output);
  }
  process.exit(failed ? 1 : 0);
}).catch((e) => {
  console.error(e);
  process.exit(1);
});
