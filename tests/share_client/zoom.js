// A controller that no one here wrote, the npm package visca-over-ip, drives
// a camera that pelmar-cli shares: one zoom command, its acknowledge and its
// completion. The package speaks bare messages on UDP (the raw form).
// usage: node zoom.js PORT
const { ViscaCamera, ViscaCommand } = require('visca-over-ip');

const port = Number(process.argv[2]);
const camera = new ViscaCamera('127.0.0.1', port);
const seen = [];
const timer = setTimeout(() => {
  console.log('no completion within 5 s; seen: ' + seen.join(' '));
  process.exit(1);
}, 5000);
camera.on('error', (e) => seen.push('camera-error:' + e));
const command = ViscaCommand.cameraZoomIn(2);
command.on('ack', () => seen.push('ack'));
command.on('error', (e) => seen.push('error:' + JSON.stringify(e)));
command.on('complete', () => {
  seen.push('complete');
  console.log(seen.join(' '));
  clearTimeout(timer);
  process.exit(0);
});
// The package says 'connected' as soon as it is made, before its socket has
// connected; its socket's own event is the one to wait for.
camera.client.once('connect', () => camera.sendCommand(command));
