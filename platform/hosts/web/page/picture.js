// SPDX-License-Identifier: GPL-2.0-or-later
// The program's picture on the canvas. Each canvas pixel is one device pixel exactly: the
// browser then shows the picture as it is, where any other size has it filter the whole canvas
// again on every frame that changes it; the program scales its picture to these pixels sharply.
export class Picture {
  constructor({ canvas, stage, stats }) {
    this.canvas = canvas;
    this.stage = stage;
    this.stats = stats;
    this.context = canvas.getContext('2d', { alpha: false });
    this.pixels = { width: 960, height: 720 };  // the device pixels the canvas covers

    // The device pixels the canvas covers, as the browser has placed it.
    const observer = new ResizeObserver((entries) => {
      const e = entries[entries.length - 1];
      const device = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
      const scale = window.devicePixelRatio || 1;
      if (device) this.setPixels(device.inlineSize, device.blockSize);
      else this.setPixels(Math.round(e.contentRect.width * scale), Math.round(e.contentRect.height * scale));
    });
    try {
      observer.observe(canvas, { box: 'device-pixel-content-box' });
    } catch {
      observer.observe(canvas);
    }
    // The layout follows the window; a new device scale (another screen, a zoom) comes as a
    // resize or as a change of the resolution the page matches.
    window.addEventListener('resize', () => this.snap());
    const watchScale = () => {
      matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
        .addEventListener('change', () => { this.snap(); watchScale(); }, { once: true });
    };
    watchScale();
    this.snap();
  }

  // The size the program should scale its picture to.
  size() { return this.pixels; }

  setPixels(width, height) {
    this.pixels = { width: Math.max(1, width), height: Math.max(1, height) };
  }

  // Sizes the picture's stage, which the canvas fills, to a 4:3 box of whole device pixels, as
  // large as the layout allows it.
  snap() {
    const scale = window.devicePixelRatio || 1;
    const stage = this.stage;
    stage.style.width = stage.style.height = '';
    const box = stage.getBoundingClientRect();
    const width = Math.max(4, Math.floor(box.width * scale / 4 + 1e-6) * 4);
    stage.style.width = `${width / scale}px`;
    stage.style.height = `${width * 3 / 4 / scale}px`;
  }

  // A `frame` event: only the rows that changed go to the canvas.
  draw(p) {
    const canvas = this.canvas;
    if (canvas.width !== p.width || canvas.height !== p.height) {
      canvas.width = p.width;
      canvas.height = p.height;
    }
    this.context.putImageData(new ImageData(p.pixels, p.width, p.height), 0, 0, 0, p.firstRow, p.width, p.rows);
    const stats = this.stats;
    stats.shownFrame = p.frame;
    stats.rowsPut += p.rows;
    ++stats.pictures;
    if (!stats.firstFrameAt) stats.firstFrameAt = performance.now();
  }
}
