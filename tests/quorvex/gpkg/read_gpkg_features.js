// Reads every feature table of a GeoPackage file with an independent GeoPackage library and
// prints them as JSON: {table: [{id, properties, geometry}]}, geometries as GeoJSON.
// Usage: node read_gpkg_features.js <node_modules parent> <file.gpkg> <output.json>
const path = require('path');
// Without a global fetch the WebAssembly SQLite reads its module from the file system.
delete globalThis.fetch;
const modules = path.join(process.argv[2], 'node_modules');
const lib = require(path.join(modules, '@ngageoint', 'geopackage'));
// The SQLite that the library runs in WebAssembly, loaded from its own package folder.
lib.setSqljsWasmLocateFile((file) => path.join(modules, 'rtree-sql.js', 'dist', file));

(async () => {
  const gp = await lib.GeoPackageAPI.open(process.argv[3]);
  const out = {};
  for (const table of gp.getFeatureTables()) {
    const rows = [];
    for (const feature of gp.iterateGeoJSONFeatures(table)) {
      rows.push({ id: feature.id, properties: feature.properties, geometry: feature.geometry });
    }
    out[table] = rows;
  }
  gp.close();
  require('fs').writeFileSync(process.argv[4], JSON.stringify(out));
})().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
