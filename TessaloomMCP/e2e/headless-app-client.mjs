// An AI client's whole session with the application, end to end: the MCP TypeScript SDK's
// client drives tessaloom-mcp, which forwards each call to the application without a
// window (tessaloom_headless_app) over the agent socket. This script also plays the owner:
// it starts the application itself, reads each native prompt it prints as a JSON line and
// answers it on the application's standard input.
//
//   node headless-app-client.mjs <tessaloom-mcp> <headless app> <data root> <application folder>
//                                <phone identifier> <emulator log> <draft file> <scope>
//
// <scope> "discovery" stops after the calls that need no owner's choice (discover_devices,
// the workspace before a Read); "full" goes on to select, read, edit and apply. The edited
// draft's Home Screen is written to <draft file>, one line per list, for the caller to
// compare with the phone's.
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [helper, headlessApp, dataRoot, applicationFolder, phoneIdentifier, emulatorLog, draftFile, scope] =
  process.argv.slice(2);
assert.ok(scope === "discovery" || scope === "full", `unknown scope ${scope}`);

const STEP_LIMIT_MS = 240_000;

// ---- The application and its owner --------------------------------------------------------

// Starts the application; resolves once it printed "ready". Every later line is a JSON
// object: a prompt (with "promptID") or a closed prompt (with "closedPromptID").
function startApplication() {
  const child = spawn(headlessApp, ["--data-root", dataRoot, "--application", applicationFolder], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const owner = { child, lines: [], waiters: [], exited: null };
  let pending = "";
  child.stdout.setEncoding("utf8");
  return new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      pending += chunk;
      for (let end = pending.indexOf("\n"); end >= 0; end = pending.indexOf("\n")) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        if (line === "ready") {
          resolve(owner);
          continue;
        }
        owner.lines.push(JSON.parse(line));
        for (const wake of owner.waiters.splice(0)) wake();
      }
    });
    child.on("exit", (code, signal) => {
      owner.exited = { code, signal };
      for (const wake of owner.waiters.splice(0)) wake();
      reject(new Error(`the application exited (${code ?? signal}) before listening`));
    });
  });
}

// The first line not yet taken that `matches`; waits for it.
async function takeLine(owner, what, matches) {
  const deadline = Date.now() + STEP_LIMIT_MS;
  for (;;) {
    const index = owner.lines.findIndex(matches);
    if (index >= 0) return owner.lines.splice(index, 1)[0];
    if (owner.exited) throw new Error(`the application exited while waiting for ${what}`);
    const left = deadline - Date.now();
    if (left <= 0) throw new Error(`${what} did not come in time`);
    await new Promise((wake) => {
      owner.waiters.push(wake);
      setTimeout(wake, Math.min(left, 1000));
    });
  }
}

// The next prompt of `kind` the application prints for `operationID`; fails as soon as the
// operation completes without it.
async function nextPrompt(owner, client, kind, operationID) {
  const deadline = Date.now() + STEP_LIMIT_MS;
  for (;;) {
    const index = owner.lines.findIndex((line) => line.kind === kind && line.operationID === operationID);
    if (index >= 0) return owner.lines.splice(index, 1)[0];
    if (owner.exited) throw new Error(`the application exited while waiting for a ${kind} prompt`);
    const pending = await call(client, "get_pending_prompt");
    if (pending.lastCompletion && pending.lastCompletion.operationID === operationID)
      throw new Error(`the operation ended without a ${kind} prompt: ${JSON.stringify(pending.lastCompletion.result)}`);
    if (Date.now() > deadline) throw new Error(`a ${kind} prompt did not come in time`);
    await new Promise((wake) => setTimeout(wake, 250));
  }
}
const promptClosed = (owner, promptID) =>
  takeLine(owner, `the prompt ${promptID} to close`, (line) => line.closedPromptID === promptID);

// The owner presses a button of the open prompt.
function press(owner, answer) {
  owner.child.stdin.write(`${answer}\n`);
}

function stopApplication(owner) {
  if (owner.exited) return Promise.resolve(owner.exited);
  return new Promise((resolve) => {
    owner.child.on("exit", (code, signal) => resolve({ code, signal }));
    owner.child.stdin.end();
  });
}

// ---- MCP calls -------------------------------------------------------------------------------

async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: STEP_LIMIT_MS });
  assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.structuredContent)}`);
  return result.structuredContent;
}

async function refusal(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: STEP_LIMIT_MS });
  assert.equal(result.isError, true, `${name} was not refused: ${JSON.stringify(result.structuredContent)}`);
  return result.structuredContent.error;
}

const stamp = (reply) => ({ sessionID: reply.sessionID, expectedRevision: reply.revision });

async function pollUntil(what, probe) {
  const deadline = Date.now() + STEP_LIMIT_MS;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not come in time`);
    await new Promise((wake) => setTimeout(wake, 250));
  }
}

// The completion of `operationID`, once get_pending_prompt reports it.
function completionOf(client, operationID) {
  return pollUntil(`the completion of ${operationID}`, async () => {
    const pending = await call(client, "get_pending_prompt");
    const last = pending.lastCompletion;
    return last && last.operationID === operationID ? last.result : undefined;
  });
}

// The prompt get_pending_prompt shows, once it is the one the owner sees.
function pendingPrompt(client, promptID) {
  return pollUntil(`the prompt ${promptID} in get_pending_prompt`, async () => {
    const pending = await call(client, "get_pending_prompt");
    return pending.prompt && pending.prompt.promptID === promptID ? pending : undefined;
  });
}

function emulatorWrites() {
  if (!existsSync(emulatorLog)) return 0;
  return readFileSync(emulatorLog, "utf8")
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => JSON.parse(line))
    .filter((entry) => entry.service === "springboard" && entry.request === "setIconState").length;
}

// The Home Screen of a working view: the Dock, then each page with its items in reading
// order, apps by bundle identifier and folders by name.
function homeScreenLines(view) {
  const apps = new Map(view.apps.map((app) => [app.id, app.bundleIdentifier]));
  const folders = new Map(view.folders.map((folder) => [folder.id, folder.displayName]));
  const name = (item) => (item.kind === "folder" ? `folder ${folders.get(item.id)}` : apps.get(item.id) ?? item.id);
  const lines = [`Dock: ${view.dock.map(name).join(", ")}`];
  view.pages.forEach((page, index) => {
    const placed = [...page.placements].sort((a, b) => a.cells.row - b.cells.row || a.cells.column - b.cells.column);
    lines.push(`page ${index + 1}: ${placed.map((placement) => name(placement.item)).join(", ")}`);
  });
  return lines;
}

// ---- The session -------------------------------------------------------------------------------

async function discover(client) {
  const status = await call(client, "get_status");
  const found = await call(client, "discover_devices", stamp(status));
  assert.deepEqual(
    found.devices.map((device) => device.identifier),
    [phoneIdentifier],
  );
  assert.equal(found.selectionChanges, false);
  const workspace = await refusal(client, "get_workspace");
  assert.equal(workspace.code, "NOT_LOADED");
  console.log("e2e: discover_devices lists the phone; get_workspace before a Read is NOT_LOADED");
}

async function selectDevice(client, owner) {
  const status = await call(client, "get_status");
  const started = await call(client, "select_device", { ...stamp(status), identifier: phoneIdentifier });
  assert.equal(started.status, "pending");
  const prompt = await nextPrompt(owner, client, "selectDevice", started.operationID);
  press(owner, "confirm");
  await promptClosed(owner, prompt.promptID);
  const result = await completionOf(client, started.operationID);
  assert.equal(result.selected, true, JSON.stringify(result));
  assert.equal(result.readStarted, false);
  console.log("e2e: select_device confirmed by the owner");
}

async function read(client, owner) {
  const status = await call(client, "get_status");
  const started = await call(client, "read_iphone", stamp(status));
  assert.equal(started.status, "pending");
  const prompt = await nextPrompt(owner, client, "readReplacement", started.operationID);
  assert.equal(prompt.title, "Read this iPhone?");
  // The client may not answer for the owner.
  const pending = await pendingPrompt(client, prompt.promptID);
  const refused = await refusal(client, "confirm_prompt", {
    operationID: pending.prompt.operationID,
    promptID: pending.prompt.promptID,
    sessionID: pending.prompt.sessionID,
    expectedRevision: pending.prompt.revision,
    confirmationToken: pending.prompt.confirmationToken,
  });
  assert.equal(refused.code, "OWNER_CONFIRMATION_REQUIRED");
  press(owner, "confirm");
  await promptClosed(owner, prompt.promptID);

  // The explanation after an accepted Read, closed by the client.
  const ready = await nextPrompt(owner, client, "readReconstruction", started.operationID);
  assert.equal(ready.title, "Your layout is ready");
  await pendingPrompt(client, ready.promptID);
  await call(client, "dismiss_native_prompt", {
    promptID: ready.promptID,
    sessionID: ready.sessionID,
    expectedRevision: ready.revision,
    action: "close",
  });
  const closed = await promptClosed(owner, ready.promptID);
  assert.equal(closed.choice, "close");
  const result = await completionOf(client, started.operationID);
  assert.equal(result.accepted, true, JSON.stringify(result));
  assert.equal(result.status, "Read accepted");
  console.log("e2e: read_iphone confirmed by the owner and accepted");
}

// Carries the app in the first cell of the first page to the first free cell of the
// second page; answers the edited working view.
async function edit(client) {
  const before = await call(client, "get_workspace");
  const [first, second] = before.pages;
  const carried = first.placements.find((placement) => placement.cells.column === 0 && placement.cells.row === 0);
  assert.ok(carried, "the first page's first cell holds an item");
  const moved = await call(client, "move_item", {
    ...stamp(before),
    item: carried.item,
    destination: { kind: "page", pageID: second.id, column: second.placements.length, row: 0 },
  });
  assert.equal(moved.changed, true);
  const validation = await call(client, "validate_layout");
  assert.deepEqual(validation.applyBlockers, []);
  const working = await call(client, "get_workspace");
  const prepared = await call(client, "prepare_apply", stamp(working));
  assert.equal(prepared.admitted, true, JSON.stringify(prepared));
  console.log("e2e: move_item, validate_layout and prepare_apply passed");
  return working;
}

async function applyCancelledByTheOwner(client, owner) {
  const status = await call(client, "get_status");
  const started = await call(client, "request_apply", stamp(status));
  assert.equal(started.status, "pending");
  const prompt = await nextPrompt(owner, client, "apply", started.operationID);
  press(owner, "cancel");
  await promptClosed(owner, prompt.promptID);
  const result = await completionOf(client, started.operationID);
  assert.equal(result.started, false, JSON.stringify(result));
  assert.equal(result.status, "notStarted");
  assert.equal(result.cancellation.source, "nativeUI");
  assert.equal(emulatorWrites(), 0, "the phone was written");
  console.log("e2e: request_apply cancelled by the owner; nothing written");
}

async function applyConfirmedByTheOwner(client, owner) {
  const status = await call(client, "get_status");
  const started = await call(client, "request_apply", stamp(status));
  const prompt = await nextPrompt(owner, client, "apply", started.operationID);
  const pending = await pendingPrompt(client, prompt.promptID);
  const refused = await refusal(client, "confirm_apply", {
    operationID: pending.prompt.operationID,
    promptID: pending.prompt.promptID,
    sessionID: pending.prompt.sessionID,
    expectedRevision: pending.prompt.revision,
    proposalToken: pending.prompt.proposalToken,
  });
  assert.equal(refused.code, "OWNER_CONFIRMATION_REQUIRED");
  press(owner, "confirm");
  await promptClosed(owner, prompt.promptID);
  const result = await completionOf(client, started.operationID);
  assert.equal(result.started, true, JSON.stringify(result));
  const written = await pollUntil("the write's end", async () => {
    const now = await call(client, "get_status");
    return !now.writing && now.writeOutcome && now.writeOutcome.outcome !== "inProgress" ? now : undefined;
  });
  assert.equal(written.writeOutcome.outcome, "verified", JSON.stringify(written.writeOutcome));
  console.log("e2e: request_apply confirmed by the owner; the write is verified");
}

// ---- The run -------------------------------------------------------------------------------------

const owner = await startApplication();
const transport = new StdioClientTransport({
  command: helper,
  args: ["--client-name", "e2e owner flow"],
  stderr: "inherit",
});
const client = new Client({ name: "tessaloom-e2e-owner-flow", version: "1.0.0" });
let failed = false;
try {
  await client.connect(transport);
  await discover(client);
  if (scope === "full") {
    await selectDevice(client, owner);
    await read(client, owner);
    const working = await edit(client);
    await applyCancelledByTheOwner(client, owner);
    await applyConfirmedByTheOwner(client, owner);
    writeFileSync(draftFile, homeScreenLines(working).join("\n") + "\n");
  }
  const unanswered = owner.lines.filter((line) => line.promptID !== undefined);
  assert.deepEqual(unanswered, [], "prompts nobody answered");
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await client.close();
  const end = await stopApplication(owner);
  if (end.code !== 0) {
    console.error(`the application ended with ${end.code ?? end.signal}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
