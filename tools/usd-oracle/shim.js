// Loads the WebAssembly USD module of three-usdz-loader under node. The
// module was built for browsers: it fetches its data package with
// XMLHttpRequest and checks `location`, and it keeps its file system to
// itself. The shim hands it the wasm binary and the data package from
// disk, gives it a `location`, and exposes the file system as Module.FS.
// The same file is evaluated again in each pthread worker, which the
// module starts with it as its main script.
(function () {
  const fs = require('fs');
  const path = require('path');
  const dir = process.env.QUELT_USD_ORACLE_WASM_DIR;
  const self = process.env.QUELT_USD_ORACLE_SHIM;
  globalThis.location = { pathname: '/oracle/' };
  let src = fs.readFileSync(path.join(dir, 'emHdBindings.js'), 'utf8');
  src = src.replace("Module['FS_unlink'] = FS.unlink;", "Module['FS_unlink'] = FS.unlink; Module['FS'] = FS;");
  const m = { exports: {} };
  new Function('module', 'exports', 'require', '__filename', '__dirname', src)(
    m, m.exports, require, path.join(dir, 'emHdBindings.js'), dir);
  const factory = m.exports;
  globalThis.getUsdModule = function (options, ...rest) {
    const o = options || {};
    o.wasmBinary = o.wasmBinary || fs.readFileSync(path.join(dir, 'emHdBindings.wasm'));
    o.getPreloadedPackage = () => {
      const b = fs.readFileSync(path.join(dir, 'emHdBindings.data'));
      return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
    };
    o.locateFile = (p) => path.join(dir, p);
    o.mainScriptUrlOrBlob = self;
    o.print = () => {};
    o.printErr = (text) => { if (!/^Coding Error: .*Failed to find plugin/.test(text)) process.stderr.write(text + '\n'); };
    return factory(o, ...rest);
  };
})();
