// The viewer page: opened images as tabs, each drawn in a canvas with zoom
// and panning; the compression factor; the three kinds of download; the
// status line in the desktop program's words. The codec runs in worker.mjs.

const ZOOMS = [0.25, 0.5, 1, 2, 4, 8];
const BUSY_DELAY_MS = 150;  // quicker operations show no progress at all
const OPENABLE = /\.(wav|bmp)$/i;

const $ = (id) => document.getElementById(id);
const ui = {
  open: $('open'), zoom: $('zoom'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'),
  zoomFit: $('zoom-fit'), rate: $('rate'), rateValue: $('rate-value'), optimize: $('optimize'),
  saveWav: $('save-wav'), saveBmp: $('save-bmp'), savePng: $('save-png'), tabs: $('tabs'),
  viewport: $('viewport'), empty: $('empty'), time: $('time'), sizes: $('sizes'),
  busy: $('busy'), busyText: $('busy-text'),
};

// ---------------------------------------------------------------- the worker

const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
const pending = new Map();
let nextRequest = 1;

worker.onmessage = ({ data: { id, result, error } }) => {
  const { resolve, reject } = pending.get(id);
  pending.delete(id);
  if (error) reject(Object.assign(new Error(error.message), { name: error.name }));
  else resolve(result);
};

// A worker that cannot start (a browser without module workers, say) would
// otherwise leave every request waiting for good.
let workerFailure = null;
worker.onerror = (event) => {
  workerFailure = new Error(`the codec cannot run in this browser (${event.message || 'worker failed'})`);
  for (const { reject } of pending.values()) reject(workerFailure);
  pending.clear();
};

function request(op, args = {}, transfer = []) {
  if (workerFailure) return Promise.reject(workerFailure);
  const id = nextRequest++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    worker.postMessage({ id, op, ...args }, transfer);
  });
}

// Runs `work`, showing `text` with a progress bar should it take a while.
async function busy(text, work) {
  const timer = setTimeout(() => {
    ui.busyText.textContent = text;
    ui.busy.hidden = false;
  }, BUSY_DELAY_MS);
  try {
    return await work();
  } finally {
    clearTimeout(timer);
    if (pending.size === 0) ui.busy.hidden = true;
  }
}

// ---------------------------------------------------------------- status line

function showTime(ms) {
  ui.time.textContent = `Time=${Math.floor(ms / 10)}/100 sec`;
  ui.time.title = `${ms.toFixed(1)} ms`;
}

function showSizes(pixelCount, codedBytes, ratio) {
  showText(`File Size = ${pixelCount}, Com File Size = ${codedBytes}, Comp. Ratio = ${ratio} : 1`);
}

function showText(text, { error = false } = {}) {
  ui.sizes.textContent = text;
  ui.sizes.classList.toggle('error', error);
}

function showError(name, error) {
  showText(`${name}: ${error.message}`, { error: true });
}

// ---------------------------------------------------------------- images

const images = [];  // { imageId, name, kind, width, height, canvas, tab, zoom, scroll }
let active = null;

const stage = document.createElement('div');
stage.className = 'stage';

async function openFiles(files) {
  for (const file of files) {
    if (!OPENABLE.test(file.name)) {
      showError(file.name, new Error('not a .WAV or .BMP file'));
      continue;
    }
    const verb = /\.wav$/i.test(file.name) ? 'Decoding' : 'Reading';
    try {
      const opened = await busy(`${verb} ${file.name}…`, async () => {
        const bytes = await file.arrayBuffer();
        return request('open', { name: file.name, bytes }, [bytes]);
      });
      addImage(file.name, opened);
    } catch (error) {
      showError(file.name, error);
    }
  }
}

function addImage(name, opened) {
  const { imageId, kind, width, height, rgba, ms } = opened;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
  const image = { imageId, name, kind, width, height, canvas, zoom: 1, scroll: { x: 0, y: 0 } };
  image.tab = makeTab(image);
  images.push(image);
  activate(image);
  showTime(ms);
  if (kind === 'wav') showSizes(width * height, opened.codedBytes, opened.ratio);
  else showText(`${name}: ${width} x ${height} pixels`);
}

function makeTab(image) {
  const tab = document.createElement('div');
  tab.className = 'tab';
  tab.setAttribute('role', 'tab');
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = image.name;
  name.title = `${image.name}, ${image.width} x ${image.height}`;
  name.onclick = () => activate(image);
  const close = document.createElement('button');
  close.className = 'close';
  close.type = 'button';
  close.textContent = '×';
  close.title = `Close ${image.name}`;
  close.onclick = () => closeImage(image);
  tab.append(name, close);
  ui.tabs.append(tab);
  return tab;
}

function activate(image) {
  if (active) active.scroll = { x: ui.viewport.scrollLeft, y: ui.viewport.scrollTop };
  active = image;
  for (const other of images) other.tab.setAttribute('aria-selected', String(other === image));
  ui.empty.hidden = Boolean(image);
  if (image) {
    stage.replaceChildren(image.canvas);
    ui.viewport.append(stage);
    applyZoom(image.zoom);
    ui.viewport.scrollTo(image.scroll.x, image.scroll.y);
  } else {
    stage.remove();
  }
  updateControls();
}

// The one place that enables and disables the controls.
function updateControls() {
  const zoom = active?.zoom;
  for (const control of [ui.saveWav, ui.saveBmp, ui.savePng, ui.zoom, ui.zoomFit]) control.disabled = !active;
  ui.zoomIn.disabled = !active || zoom === ZOOMS.at(-1);
  ui.zoomOut.disabled = !active || zoom === ZOOMS[0];
}

function closeImage(image) {
  const at = images.indexOf(image);
  images.splice(at, 1);
  image.tab.remove();
  request('close', { imageId: image.imageId });
  if (active === image) {
    active = null;
    activate(images[Math.min(at, images.length - 1)] ?? null);
  }
}

// ---------------------------------------------------------------- zoom and panning

function applyZoom(zoom) {
  active.zoom = zoom;
  active.canvas.style.width = `${active.width * zoom}px`;
  active.canvas.style.height = `${active.height * zoom}px`;
  active.canvas.classList.toggle('crisp', zoom >= 1);
  ui.zoom.value = String(zoom);
  updateControls();
}

// Zooms keeping the image point under (x, y) of the viewport where it is;
// by default the point in the middle.
function setZoom(zoom, x = ui.viewport.clientWidth / 2, y = ui.viewport.clientHeight / 2) {
  if (!active) return;
  const { canvas } = active;
  const view = ui.viewport;
  const imageX = (view.scrollLeft + x - canvas.offsetLeft) / active.zoom;
  const imageY = (view.scrollTop + y - canvas.offsetTop) / active.zoom;
  applyZoom(zoom);
  view.scrollLeft = imageX * zoom + canvas.offsetLeft - x;
  view.scrollTop = imageY * zoom + canvas.offsetTop - y;
}

function stepZoom(steps, x, y) {
  if (!active) return;
  const at = ZOOMS.indexOf(active.zoom) + steps;
  setZoom(ZOOMS[Math.max(0, Math.min(ZOOMS.length - 1, at))], x, y);
}

function fitZoom() {
  if (!active) return;
  const room = Math.min((ui.viewport.clientWidth - 24) / active.width,
                        (ui.viewport.clientHeight - 24) / active.height);
  setZoom(ZOOMS.findLast((zoom) => zoom <= room) ?? ZOOMS[0]);
}

ui.zoom.onchange = () => setZoom(Number(ui.zoom.value));
ui.zoomIn.onclick = () => stepZoom(1);
ui.zoomOut.onclick = () => stepZoom(-1);
ui.zoomFit.onclick = fitZoom;

ui.viewport.addEventListener('wheel', (event) => {
  if (!active || !(event.ctrlKey || event.metaKey)) return;
  event.preventDefault();
  const box = ui.viewport.getBoundingClientRect();
  stepZoom(event.deltaY < 0 ? 1 : -1, event.clientX - box.left, event.clientY - box.top);
}, { passive: false });

let drag = null;
ui.viewport.addEventListener('pointerdown', (event) => {
  if (!active || event.button !== 0 || onScrollBar(event)) return;
  drag = { x: event.clientX, y: event.clientY, left: ui.viewport.scrollLeft, top: ui.viewport.scrollTop };
  ui.viewport.setPointerCapture(event.pointerId);
  ui.viewport.classList.add('panning');
});
ui.viewport.addEventListener('pointermove', (event) => {
  if (!drag) return;
  ui.viewport.scrollLeft = drag.left - (event.clientX - drag.x);
  ui.viewport.scrollTop = drag.top - (event.clientY - drag.y);
});
function onScrollBar(event) {
  const box = ui.viewport.getBoundingClientRect();
  return event.clientX - box.left >= ui.viewport.clientWidth || event.clientY - box.top >= ui.viewport.clientHeight;
}
for (const type of ['pointerup', 'pointercancel']) {
  ui.viewport.addEventListener(type, () => {
    drag = null;
    ui.viewport.classList.remove('panning');
  });
}

document.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
  if ((event.ctrlKey || event.metaKey) && event.key === 'o') {
    event.preventDefault();
    ui.open.click();
  } else if (event.key === '+' || event.key === '=') {
    stepZoom(1);
  } else if (event.key === '-') {
    stepZoom(-1);
  } else if (event.key === '0') {
    fitZoom();
  }
});

// ---------------------------------------------------------------- opening

ui.open.onchange = () => {
  const files = [...ui.open.files];
  ui.open.value = '';  // the same file can be opened again
  openFiles(files);
};

ui.viewport.addEventListener('dragover', (event) => {
  if (!event.dataTransfer.types.includes('Files')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  ui.viewport.classList.add('dropping');
});
ui.viewport.addEventListener('dragleave', () => ui.viewport.classList.remove('dropping'));
ui.viewport.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.viewport.classList.remove('dropping');
  openFiles([...event.dataTransfer.files]);
});
// A file dropped beside the viewport must not make the browser leave the page for it.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());

// ---------------------------------------------------------------- saving

ui.rate.oninput = () => { ui.rateValue.value = ui.rate.value; };

// The image's name with the extension replaced, upper case as the desktop
// program wants it.
function savedName(name, extension) {
  return `${name.replace(/\.[^./]*$/, '')}.${extension}`;
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = Object.assign(document.createElement('a'), { href: url, download: name });
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

async function save(extension, type, op, args, report) {
  const image = active;
  const name = savedName(image.name, extension);
  try {
    const saved = await busy(`Writing ${name}…`, () => request(op, { imageId: image.imageId, ...args }));
    download(saved.bytes, name, type);
    showTime(saved.ms);
    report(saved, name, image);
  } catch (error) {
    showError(name, error);
  }
}

ui.saveWav.onclick = () => save('WAV', 'application/octet-stream', 'compress',
  { rate: Number(ui.rate.value), optimize: ui.optimize.checked },
  (saved, name, image) => showSizes(image.width * image.height, saved.codedBytes, saved.ratio));
ui.saveBmp.onclick = () => save('BMP', 'image/bmp', 'bmp', {},
  (saved, name) => showText(`Saved ${name}, ${saved.bytes.length} bytes`));
ui.savePng.onclick = () => save('PNG', 'image/png', 'png', {},
  (saved, name) => showText(`Saved ${name}, ${saved.bytes.length} bytes`));

updateControls();  // nothing is open yet
