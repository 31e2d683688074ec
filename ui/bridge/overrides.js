// The bridge's replacements of interface operations and its hook table. Each
// area of the bridge adds its entries here when the module loads; the start-up
// installs them all when the document is ready.
//   REPLACE.name = function (...) {...}   replaces the interface's window.name
//   HOOK_TABLE.name = function (...) {...} becomes window.HOOKS.name

const REPLACE = {};
const HOOK_TABLE = {};
