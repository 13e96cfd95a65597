// The MCP server of the plug-in probe tests, on the protocol's own SDK.
// The first argument picks how it behaves:
//   pages      three pages of tools linked by cursors (a1 a2 | b1 | c1 c2)
//   silent     never answers, never ends
//   complain   writes two lines to standard error, then exits
//   launcher   starts `pages` as a child of its own (writing its process id
//              to FAKE_MCP_PID_FILE) and waits
//   long       a 100-character title and a 600-byte description
//   blank      a blank title and no tools
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const mode = process.argv[2] ?? "pages";
const schema = { type: "object", properties: {} };
const tool = (name, description) => ({ name, description, inputSchema: schema });

const pages = {
  "": { tools: [tool("a1", "first"), { name: "a2", inputSchema: schema }], nextCursor: "b" },
  b: { tools: [tool("b1", "second")], nextCursor: "c" },
  c: { tools: [tool("c1", "third"), tool("c2", "fourth")] },
};

async function serve(info, listing) {
  const server = new Server(info, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async (request) => listing(request.params?.cursor ?? ""));
  await server.connect(new StdioServerTransport());
}

if (mode === "pages") {
  console.error("starting up");
  await serve({ name: "paged", title: "Paged Tools", version: "1.0.0" }, async (cursor) => pages[cursor]);
} else if (mode === "silent") {
  setInterval(() => {}, 60_000);
} else if (mode === "complain") {
  process.stderr.write("warming up\r\nfatal: API_KEY is not set  \r\n\r\n   \r\n");
  process.exit(3);
} else if (mode === "launcher") {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), "pages"], { stdio: "inherit" });
  writeFileSync(process.env.FAKE_MCP_PID_FILE, String(child.pid));
  setInterval(() => {}, 60_000);
} else if (mode === "long") {
  // 300 two-byte characters: byte 512 falls inside the 257th.
  const description = "é".repeat(300);
  await serve({ name: "long", title: "T".repeat(100), version: "1.0.0" }, async () => ({
    tools: [tool("wide", description)],
  }));
} else if (mode === "blank") {
  await serve({ name: "  ", title: "   ", version: "1.0.0" }, async () => ({ tools: [] }));
}
