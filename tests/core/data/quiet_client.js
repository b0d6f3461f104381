// A WebSocket client of npm ws, as a script uses it: sends a command, stays quiet for the
// given seconds without closing, sends another; prints every reply.
// Usage: node quiet_client.js PORT SECONDS LABEL
const WebSocket = require('ws');

const [port, quiet, label] = process.argv.slice(2);
const socket = new WebSocket('ws://127.0.0.1:' + port + '/');
let replies = 0;
socket.on('open', () => socket.send('count?i=' + label + '-first'));
socket.on('message', (data) => {
    console.log(data.toString());
    if (++replies === 1)
        setTimeout(() => socket.send('count?i=' + label + '-second'), quiet * 1000);
    else
        socket.close();
});
socket.on('close', (code) => {
    if (replies < 2)
        console.log('closed ' + code);
});
socket.on('error', (error) => console.log('error ' + error.message));
