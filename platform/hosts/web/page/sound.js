// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's speaker as a square wave through Web Audio, started by the first key or click, as
// browsers require.
export class Speaker {
  constructor() {
    this.context = null;
    this.gain = null;
    this.oscillator = null;
    this.hz = 0;
  }

  start() {
    if (this.context || !window.AudioContext) return;
    this.context = new AudioContext();
    this.oscillator = this.context.createOscillator();
    this.oscillator.type = 'square';
    this.gain = this.context.createGain();
    this.gain.gain.value = 0;
    this.oscillator.connect(this.gain).connect(this.context.destination);
    this.oscillator.start();
    this.tone(this.hz);
  }

  // A `tone` event: hz 0 is off.
  tone(hz) {
    this.hz = hz;
    if (!this.context) return;
    const t = this.context.currentTime;
    this.gain.gain.cancelScheduledValues(t);  // a bell's end must not cut the tone
    if (hz > 0) this.oscillator.frequency.setValueAtTime(hz, t);
    this.gain.gain.setValueAtTime(hz > 0 ? 0.08 : 0, t);
  }

  bell() {
    if (!this.context || this.hz > 0) return;
    const t = this.context.currentTime;
    this.oscillator.frequency.setValueAtTime(896, t);
    this.gain.gain.setValueAtTime(0.08, t);
    this.gain.gain.setValueAtTime(0, t + 0.25);
  }
}
