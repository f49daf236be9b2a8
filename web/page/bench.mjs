// Times decompress() of one print, as the viewer's worker runs it: a few
// unmeasured runs, then `rounds` measured ones; the median and the fastest
// go to #result as JSON (and `data-done` on the body, for scripts).
// bench.html?rounds=N&wasm=corvane-plain.wasm sets the rounds and the module.
import createCorvane, { DEFAULT_RATE } from './corvane.mjs';

const WARM_UP = 5;
const query = new URLSearchParams(location.search);
const corvane = await createCorvane({ wasm: query.get('wasm') ?? undefined });
const print = document.getElementById('print');
const rounds = document.getElementById('rounds');
const result = document.getElementById('result');
if (Number(query.get('rounds')) > 0) rounds.value = query.get('rounds');

print.onchange = async () => {
  const file = print.files[0];
  const bytes = new Uint8Array(await file.arrayBuffer());
  const wav = /\.bmp$/i.test(file.name) ? compressed(bytes) : bytes;
  const times = [];
  for (let run = 0; run < WARM_UP + Number(rounds.value); ++run) {
    const start = performance.now();
    corvane.decompress(wav);
    if (run >= WARM_UP) times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const { width, height } = corvane.info(wav);
  result.textContent = JSON.stringify({
    file: file.name, width, height, rounds: times.length,
    median_ms: times[Math.floor(times.length / 2)], min_ms: times[0],
  });
  document.body.dataset.done = 'true';
};

function compressed(bmp) {
  const { width, height, pixels } = corvane.readBmp(bmp);
  return corvane.compress(pixels, width, height, { rate: DEFAULT_RATE });
}
