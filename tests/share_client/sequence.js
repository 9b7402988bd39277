// A controller that no one here wrote, the npm package visca-over-ip, drives
// a camera that pelmar-cli shares: a zoom command (its acknowledge, its
// completion), the power inquiry (its value) and the IR cut filter inquiry,
// which this camera answers with a syntax error. The package speaks bare
// messages on UDP (the raw form) and has no helper for inquiries; they are
// made with its own ViscaCommand. One line per step, what the package said,
// and each datagram that came back as it came.
// usage: node sequence.js PORT
const { ViscaCamera, ViscaCommand, Constants } = require('visca-over-ip');

const port = Number(process.argv[2]);
const camera = new ViscaCamera('127.0.0.1', port);
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0').toUpperCase()).join(' ');
const timer = setTimeout(() => {
  console.log('timeout: no answer within 10 s');
  process.exit(1);
}, 10000);
camera.on('error', (e) => console.log('camera error: ' + e.message));
camera.client.on('message', (datagram) => console.log('reply ' + hex(datagram)));

const inquiry = (item) =>
  new ViscaCommand({
    messageType: Constants.MSGTYPE_INQUIRY,
    dataType: Constants.DATATYPE_CAMERA,
    data: [item],
    description: 'inquiry',
  });

// Sends `command` and says what the package makes of each answer until it
// is done: a completion (with an inquiry's value) or an error.
const step = (command) =>
  new Promise((done) => {
    const seen = [];
    const what = command.messageType === Constants.MSGTYPE_INQUIRY ? 'inquiry' : 'command';
    const finish = () => {
      // The bytes as they go: the package builds the packet as numbers and
      // its Buffer keeps the low byte of each.
      console.log(`${what} ${hex(Buffer.from(command.toPacket()))}: ${seen.join(', ')}`);
      done();
    };
    command.on('ack', () => seen.push('ack'));
    command.on('complete', (data) => {
      seen.push(what === 'inquiry' ? 'value ' + hex(data) : 'complete');
      finish();
    });
    command.on('error', (e) => {
      // The package names only some error codes; the reply line shows it.
      seen.push(e && e.message ? 'error: ' + e.message : 'error');
      finish();
    });
    camera.sendCommand(command);
  });

// The package says 'connected' as soon as it is made, before its socket has
// connected; its socket's own event is the one to wait for.
camera.client.once('connect', async () => {
  await step(ViscaCommand.cameraZoomIn(2));
  await step(inquiry(Constants.CAM_POWER));
  await step(inquiry(Constants.CAM_ICR));
  clearTimeout(timer);
  // Replies still on their way are printed before the end.
  setTimeout(() => process.exit(0), 100);
});
