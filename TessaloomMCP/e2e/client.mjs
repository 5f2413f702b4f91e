// Drives tessaloom-mcp with the MCP TypeScript SDK's own client, over stdio, against a
// stand-in application on the agent socket.
//   node client.mjs <tessaloom-mcp> <canned app server>
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [helper, appServer] = process.argv.slice(2);

function startAppServer() {
  const child = spawn(appServer, [], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("ready\n")) resolve(child);
    });
    child.on("exit", (code) => reject(new Error(`app server exited with ${code} before listening`)));
  });
}

function stopAppServer(child) {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", resolve);
    child.stdin.end();
  });
}

const app = await startAppServer();
const transport = new StdioClientTransport({ command: helper, args: ["--client-name", "e2e test"], stderr: "inherit" });
// Keep the initialize result as it arrives: the client does not expose the version it agreed on.
let initializeResult;
Object.defineProperty(transport, "onmessage", {
  configurable: true,
  get() {
    return this._observedOnMessage;
  },
  set(handler) {
    this._observedOnMessage = (message) => {
      if (message?.result?.protocolVersion !== undefined) initializeResult = message.result;
      handler?.(message);
    };
  },
});
const client = new Client({ name: "tessaloom-e2e", version: "1.0.0" });
await client.connect(transport);

try {
  assert.equal(initializeResult?.protocolVersion, "2025-11-25");
  assert.equal(typeof client.getServerVersion()?.version, "string");

  const { tools } = await client.listTools();
  assert.equal(tools.length, 52, "the catalog lists 52 tools");
  assert.ok(tools.some((tool) => tool.name === "get_status"));

  const status = await client.callTool({ name: "get_status", arguments: {} });
  assert.equal(status.isError, false);
  assert.equal(status.structuredContent.sessionID, "e2e-session");
  assert.equal(status.content[0].type, "text");
  assert.equal(JSON.parse(status.content[0].text).phase, "ready");

  const icons = await client.callTool({ name: "get_icons", arguments: { sessionID: status.structuredContent.sessionID, expectedRevision: status.structuredContent.revision, appIDs: ["com.example.mail", "com.example.gone", "com.example.maps"] } });
  assert.equal(icons.isError, false, JSON.stringify(icons.structuredContent));
  assert.deepEqual(icons.content.map((item) => item.type), ["text", "text", "image", "text", "image"]);
  assert.equal(icons.content[1].text, "Icon for appID com.example.mail");
  assert.equal(icons.content[3].text, "Icon for appID com.example.maps");
  assert.equal(icons.content[2].mimeType, "image/png");
  const records = icons.structuredContent.icons;
  assert.deepEqual(records.map((record) => record.imageContentIndex), [2, null, 4]);
  assert.ok(records.every((record) => !("base64" in record)));
  assert.equal(icons.content[records[2].imageContentIndex].data, icons.content[2].data);

  await stopAppServer(app);
  const unavailable = await client.callTool({ name: "get_status", arguments: {} });
  assert.equal(unavailable.isError, true);
  assert.equal(unavailable.structuredContent.error.code, "APP_UNAVAILABLE");
  console.log("e2e: initialize, tools/list, get_status, get_icons and APP_UNAVAILABLE passed");
} finally {
  await client.close();
  if (app.exitCode === null) app.kill();
}
