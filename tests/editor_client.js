// editor_client.js PROJECT_DIR SCRIPT REQUESTS_JSON: drives the TypeScript
// language server (tsserver) over its stdio protocol as an editor does:
// opens the script, then sends each request of the list in turn and prints
// each answer's body as one JSON line: {command, line, offset} on the
// script; {command: "semanticDiagnosticsSync"} on the script;
// {command: "reload", file}, which makes the server read the file again;
// or {shell}, a shell command run in PROJECT_DIR before the next request
// (its status printed). A request gets 60 s, then the client exits 1.
"use strict";
const { spawn, spawnSync } = require("child_process");
const path = require("path");

const [project, script, requestsText] = process.argv.slice(2);
const file = path.resolve(project, script);
const server = spawn("tsserver", ["--disableAutomaticTypingAcquisition"], {
  cwd: project,
  stdio: ["pipe", "pipe", "inherit"],
});
server.on("error", (error) => {
  console.error(`tsserver: ${error.message}`);
  process.exit(1);
});
let received = Buffer.alloc(0);
const waiting = new Map();
let sequence = 0;

// Messages are "Content-Length: N" and a blank line, then N bytes of JSON.
server.stdout.on("data", (data) => {
  received = Buffer.concat([received, data]);
  for (;;) {
    const headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const length = Number(/Content-Length: (\d+)/.exec(received.subarray(0, headerEnd))[1]);
    if (received.length < headerEnd + 4 + length) return;
    const message = JSON.parse(received.subarray(headerEnd + 4, headerEnd + 4 + length));
    received = received.subarray(headerEnd + 4 + length);
    if (message.type === "response" && waiting.has(message.request_seq)) {
      waiting.get(message.request_seq)(message);
      waiting.delete(message.request_seq);
    }
  }
});

function send(command, args) {
  server.stdin.write(JSON.stringify({ seq: ++sequence, type: "request", command, arguments: args }) + "\n");
  return sequence;
}

function request(command, args) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      console.error(`no answer to ${command} in 60 s`);
      process.exit(1);
    }, 60000);
    waiting.set(send(command, args), (message) => {
      clearTimeout(timer);
      resolve(message);
    });
  });
}

(async () => {
  send("open", { file });  // answers nothing
  for (const r of JSON.parse(requestsText)) {
    if (r.shell) {
      console.log(JSON.stringify(spawnSync("sh", ["-c", r.shell], { cwd: project, stdio: "inherit" }).status));
      continue;
    }
    const args =
      r.command === "reload"
        ? { file: path.resolve(project, r.file), tmpfile: path.resolve(project, r.file) }
        : { file, line: r.line, offset: r.offset };
    const answer = await request(r.command, args);
    console.log(JSON.stringify(answer.body ?? null));
  }
  server.kill();
})();
