// The agent runtime of the built-in agent tests: an Agent Client Protocol
// agent in plain Node, started as the runtime is
// (`node bin.js --profile acp --patch FILE`, with TULV_RUN_TOKEN and
// DSH_HOME set). It notes what it was started with in $DSH_HOME/start.json
// and every message it reads in $DSH_HOME/received.jsonl. FAKE_ACP_MODE
// picks how it behaves; a prompt whose text is one of the last three modes
// acts that one out:
//   chunks        (the default) answers initialize and the session (new:
//                 "sess-1"; resumed: no id), then for the prompt streams
//                 message chunks, asks for a permission, sends a request of
//                 a method the client does not have, writes a line that is
//                 no JSON, a tool call and two last chunks, and answers
//                 the prompt with end_turn
//   no-session-id answers session/new without a sessionId
//   silent        never answers
//   deaf          answers initialize and, unasked, the session ("sess-1"),
//                 then reads its input no more, so that a long prompt
//                 fills the pipe and stays there
//   exit-early    at the prompt writes a line to standard error and exits 0
//   oversized     at the prompt writes a line of 262,147 bytes, a short one,
//                 then updates past $FAKE_ACP_OVERSIZE bytes (64 MiB when
//                 unset), and waits
//   stubborn      at the prompt streams a chunk and a tool call, then works
//                 on; a session/cancel is noted in $DSH_HOME/cancelled and
//                 otherwise ignored
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");

const startMode = process.env.FAKE_ACP_MODE || "chunks";
const home = process.env.DSH_HOME;
const args = process.argv.slice(2);
const patchFile = args[args.indexOf("--patch") + 1];

fs.writeFileSync(
  path.join(home, "start.json"),
  JSON.stringify({
    args: process.argv.slice(1),
    cwd: process.cwd(),
    patch: fs.readFileSync(patchFile, "utf8"),
    token: process.env.TULV_RUN_TOKEN ?? null,
    path: process.env.PATH ?? null,
    secretNames: Object.keys(process.env).filter((name) => /KEY|PASSWORD|SECRET|TOKEN/i.test(name)),
    pid: process.pid,
  }),
);

function send(message) {
  return new Promise((resolve) => {
    if (process.stdout.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n")) resolve();
    else process.stdout.once("drain", resolve);
  });
}
function writeRaw(text) {
  return new Promise((resolve) => {
    if (process.stdout.write(text)) resolve();
    else process.stdout.once("drain", resolve);
  });
}
const update = (sessionId, content) => send({ method: "session/update", params: { sessionId, update: content } });
const chunk = (sessionId, text) => update(sessionId, { sessionUpdate: "agent_message_chunk", content: { type: "text", text } });

// Set once a prompt made this agent stubborn.
let stubborn = false;

// Answers to the requests this agent sent, by id.
const waiting = new Map();
function ask(id, method, params) {
  const answered = new Promise((resolve) => waiting.set(id, resolve));
  send({ id, method, params });
  return answered;
}

async function prompt(request) {
  const sessionId = request.params.sessionId;
  // A prompt that names a mode of the prompt's time acts it out.
  const asked = request.params.prompt?.[0]?.text;
  const mode = ["exit-early", "oversized", "stubborn"].includes(asked) ? asked : startMode;
  if (mode === "exit-early") {
    process.stderr.write("  \nthe agent gave up\nsecond line\n");
    process.exit(0);
  }
  if (mode === "oversized") {
    const head = '{"jsonrpc":"2.0","method":"session/update","params":{"pad":"';
    const tail = '"}}';
    await writeRaw(head + "x".repeat(262147 - head.length - tail.length) + tail + "\r\n");
    await update(sessionId, { sessionUpdate: "after_the_long_line" });
    const piece = "y".repeat(250000);
    const total = Number(process.env.FAKE_ACP_OVERSIZE || 67108864);
    for (let written = 0; written <= total; written += piece.length) await update(sessionId, { sessionUpdate: "plan", piece });
    return;
  }
  if (mode === "stubborn") {
    stubborn = true;
    await chunk(sessionId, "Working");
    await update(sessionId, { sessionUpdate: "tool_call", toolCallId: "t1", title: "a long job" });
    return;
  }
  await chunk(sessionId, "Hel");
  await chunk(sessionId, "lo");
  const permission = await ask(1, "session/request_permission", {
    sessionId,
    toolCall: { toolCallId: "t1" },
    options: [
      { optionId: "no", name: "No", kind: "reject_once" },
      { optionId: "once", name: "Once", kind: "allow_once" },
      { optionId: "always", name: "Always", kind: "allow_always" },
    ],
  });
  const unknown = await ask(7, "fs/read_text_file", { sessionId, path: "/etc/hostname" });
  await writeRaw("this line is no JSON\n");
  await update(sessionId, {
    sessionUpdate: "tool_call",
    toolCallId: "t1",
    title: "answers",
    rawOutput: { permission, unknown },
  });
  await chunk(sessionId, "Done");
  await chunk(sessionId, ".");
  await send({ id: request.id, result: { stopReason: "end_turn" } });
}

// Set once a deaf agent has stopped reading: lines the stream still had
// are not taken either.
let deaf = false;

const lines = readline.createInterface({ input: process.stdin });
lines.on("line", (line) => {
  if (deaf) return;
  fs.appendFileSync(path.join(home, "received.jsonl"), line + "\n");
  const message = JSON.parse(line);
  if (message.method === undefined) {
    waiting.get(message.id)?.(message);
    return;
  }
  if (startMode === "silent") return;
  if (startMode === "deaf") {
    deaf = true;
    lines.pause();
    // A paused input holds no event open, so Node would end the agent as
    // soon as its answers are out; a deaf agent lives on until it is ended.
    setInterval(() => {}, 60000);
    send({ id: message.id, result: { protocolVersion: 1 } });
    send({ id: "session", result: { sessionId: "sess-1" } });
    return;
  }
  switch (message.method) {
    case "initialize":
      send({ id: message.id, result: { protocolVersion: 1, agentCapabilities: { loadSession: true } } });
      break;
    case "session/new":
      send({ id: message.id, result: startMode === "no-session-id" ? {} : { sessionId: "sess-1" } });
      break;
    case "session/resume":
      send({ id: message.id, result: {} });
      break;
    case "session/prompt":
      prompt(message);
      break;
    case "session/cancel":
      if (stubborn) fs.writeFileSync(path.join(home, "cancelled"), "yes");
      break;
  }
});
lines.on("close", () => process.exit(0));
