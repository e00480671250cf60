// New, at once or after the chosen delay, and the countdown shown meanwhile.
import { invokeSafe } from './bridge.js';
import { byId } from './dom.js';

let delaySeconds = 0;
let countdownTicks = null;

export function setDelay(seconds) {
  delaySeconds = seconds;
}

export function stopCountdown() {
  if (countdownTicks === null) return false;
  clearInterval(countdownTicks);
  countdownTicks = null;
  return true;
}

export function startCountdown() {
  let secondsLeft = delaySeconds;
  const overlay = byId('timer-overlay');
  const count = byId('timer-count');
  if (!overlay || !count) return;
  stopCountdown();
  overlay.classList.remove('hidden');
  count.textContent = String(secondsLeft);
  countdownTicks = setInterval(() => {
    secondsLeft -= 1;
    count.textContent = String(secondsLeft);
    if (secondsLeft <= 0) {
      stopCountdown();
      overlay.classList.add('hidden');
      void invokeSafe('trigger_snip');
    }
  }, 1000);
}

export function newCapture() {
  if (delaySeconds > 0) startCountdown();
  else void invokeSafe('trigger_snip');
}
