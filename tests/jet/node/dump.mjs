// Prints every user table of a Jet file as JSON, read by mdb-reader:
// {"tables":[{"name":..,"columns":[{"name":..,"type":..,"size":..}],"rows":[[..]]}]}
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const reader = new MDBReader(readFileSync(process.argv[2]));
const tables = reader.getTableNames().map((name) => {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  const rows = table.getData().map((row) => columns.map((c) => row[c.name]));
  return {
    name,
    rowCount: table.rowCount,
    columns: columns.map((c) => ({ name: c.name, type: c.type, size: c.size })),
    rows,
  };
});
process.stdout.write(JSON.stringify({ tables }) + "\n");
