// SPDX-License-Identifier: Apache-2.0
// mutool run tests/reference/page-sizes.js FILE.xps
// Prints the page count and each page's size in 1/96 inch, truncated, as
// MuPDF reads it: the outside reference for the corpus expectations.
var doc = new Document(scriptArgs[0]);
var n = doc.countPages();
var sizes = [];
for (var i = 0; i < n; i++) {
  var b = doc.loadPage(i).bound();
  sizes.push(Math.floor((b[2] - b[0]) * 96 / 72) + "x" + Math.floor((b[3] - b[1]) * 96 / 72));
}
print(n + " " + sizes.join(" "));
