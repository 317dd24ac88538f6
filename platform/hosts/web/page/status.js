// SPDX-License-Identifier: GPL-2.0-or-later
// The line under the picture, the file the programs completed and "Start again". A file stays
// offered until a later run completes one in its place, as it would stay on a disk: a run broken
// off, or started afresh, leaves the earlier file as it was.

// What the status line says when a run ends. `completed`: the file this run completed, if any;
// `earlier`: a file an earlier run of the same program completed, offered still.
export function endMessage({ code, why, detail, completed, earlier }) {
  const fate = completed ? `your file ${completed} was complete`
    : earlier ? `the earlier ${earlier} is kept as it was` : 'no file was written';
  switch (why) {
    case 'exit':
      return completed ? `The form is finished: your file ${completed} is ready (exit code ${code}).`
        : `The program has ended (exit code ${code}).`;
    case 'break':
      return `Ctrl-C: the program was broken off; ${fate} (exit code ${code}).`;
    case 'error':
      return `The program stopped with run-time error ${code}; ${fate} (exit code ${code}).`;
    case 'failure':
      return `The program stopped: internal error; ${fate} (exit code ${code}).`;
    case 'not-loaded':
      return `The program could not be loaded: ${detail}.`;
    default:
      return `The program stopped: ${detail}; ${fate}.`;
  }
}

export class RunStatus {
  constructor({ line, download, restart }) {
    this.line = line;
    this.download = download;
    this.restart = restart;
    this.kept = new Map();  // program -> the name of the last file a run of it completed
    this.run = null;        // { program, completed }
  }

  // A new run of `program`: nothing said yet.
  started(program) {
    this.run = { program, completed: null };
    this.line.textContent = '';
    this.restart.hidden = true;
  }

  // A `file-complete` event: the file is offered, in place of any earlier one.
  fileComplete(name, bytes) {
    if (this.download.href) URL.revokeObjectURL(this.download.href);
    this.download.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    this.download.download = name;
    this.download.textContent = `Download ${name} (${bytes.length} bytes)`;
    this.download.hidden = false;
    this.run.completed = name;
    this.kept.set(this.run.program, name);
  }

  // An `ended` event.
  ended(code, why, detail) {
    const { program, completed } = this.run;
    const earlier = completed ? null : this.kept.get(program) || null;
    this.show(endMessage({ code, why, detail, completed, earlier }));
    this.restart.hidden = false;
  }

  // The message in plain words, its exit code set apart as a detail.
  show(message) {
    const m = /^(.*) \((exit code \d+)\)(\.?)$/.exec(message);
    if (!m) {
      this.line.textContent = message;
      return;
    }
    const detail = document.createElement('span');
    detail.className = 'detail';
    detail.textContent = ` (${m[2]})`;
    this.line.replaceChildren(m[1], detail, m[3]);
  }

  // Says what the page needs when it cannot run the programs.
  cannot(message) {
    this.line.textContent = message;
  }
}
