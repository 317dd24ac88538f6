// SPDX-License-Identifier: GPL-2.0-or-later
// Says on the page, in the status line, what the page needs when it cannot run the programs
// here: opened from a file, or in a browser without module scripts or WebAssembly. A classic
// script in the oldest syntax, so that it runs where the page's modules cannot.
(function () {
  var status = document.getElementById('status');
  var serve = 'Serve its folder with a web server and open the address it prints: ' +
    '"./dev run web" in the source tree, or any static web server ' +
    '(for example "python3 -m http.server --bind 127.0.0.1" in the page\'s folder).';
  // A module of one function that returns a SIMD value (i32.const 0, i8x16.splat): WebAssembly
  // SIMD, which the programs are built with.
  var simd = [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 15, 11];
  var need = null;
  if (location.protocol === 'file:') {
    need = 'This page was opened from a file, and browsers run its programs only from a web server. ' + serve;
  } else if (!('noModule' in HTMLScriptElement.prototype)) {
    need = 'This browser cannot run the page: it needs JavaScript modules. ' +
      'Open it in a current Firefox, Chrome, Edge or Safari.';
  } else if (typeof WebAssembly !== 'object' || !WebAssembly.validate(new Uint8Array(simd))) {
    need = 'This browser cannot run the programs: they need WebAssembly with SIMD (Firefox 89, ' +
      'Chrome 91, Safari 16.4 or later), and WebAssembly must not be switched off.';
  }
  window.pageNeeds = need;
  if (need) status.textContent = need;
  // A module script that does not load at all is said too.
  var scripts = document.getElementsByTagName('script');
  for (var i = 0; i < scripts.length; ++i) {
    if (scripts[i].type !== 'module') continue;
    scripts[i].addEventListener('error', function () {
      if (!window.pageNeeds) status.textContent = 'The page\'s scripts could not be loaded. ' + serve;
    });
  }
})();
