// SPDX-License-Identifier: Apache-2.0
// mutool run bench/load-every-page.js FILE.xps: loads every page and reads its bounds.
var doc = new Document(scriptArgs[0]);
var n = doc.countPages();
for (var i = 0; i < n; i++) doc.loadPage(i).bound();
print(n);
