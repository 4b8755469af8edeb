// Validates the gateway's API description document as a Swagger 2.0 document, with a validator
// that is not ours.
//   node validate_doc.js --file doc.json
//   node validate_doc.js --binary path/to/serpiogate --static folder
// The second form starts the gateway with -swagger on a free port and reads /swagger/doc.json, once
// for each board: an amplifier file holding rpi4, then one holding imx8 (each board has its own
// network area, so each has its own document).
"use strict";
const SwaggerParser = require("@apidevtools/swagger-parser");
const { spawn } = require("child_process");
const fs = require("fs");
const http = require("http");
const net = require("net");
const os = require("os");
const path = require("path");

// A port below the kernel's ephemeral range (32768 on), so that no client connection of another
// test takes it between this check and the gateway's bind.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(20000 + Math.floor(Math.random() * 12000), "127.0.0.1", () => {
      const port = server.address().port;
      server.close(() => resolve(port));
    });
    server.on("error", () => freePort().then(resolve, reject));
  });
}

function get(port, path) {
  return new Promise((resolve, reject) => {
    http.get({ host: "127.0.0.1", port, path }, (res) => {
      let body = "";
      res.on("data", (chunk) => (body += chunk));
      res.on("end", () => resolve({ status: res.statusCode, body }));
    }).on("error", reject);
  });
}

// The document of a gateway started on a free port; a gateway that ends before it answers (its port
// taken meanwhile) is started again on another, a few times.
async function fromBinary(binary, folder, amplifierFile) {
  for (let start = 0; start < 5; start++) {
    const doc = await fromOneStart(binary, folder, amplifierFile);
    if (doc !== null) return doc;
  }
  throw new Error("the gateway did not stay up");
}

async function fromOneStart(binary, folder, amplifierFile) {
  const port = await freePort();
  const child = spawn(binary, ["-port", String(port), "-static", folder, "-swagger"], {
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, AMPLIFIER_CONFIGURATION_FILE_PATH: amplifierFile },
  });
  let ended = false;
  child.on("exit", () => (ended = true));
  try {
    for (let attempt = 0; attempt < 100; attempt++) {
      if (ended) return null;
      try {
        const answer = await get(port, "/swagger/doc.json");
        if (answer.status !== 200) throw new Error("doc.json answered " + answer.status);
        return JSON.parse(answer.body);
      } catch (error) {
        if (error.code !== "ECONNREFUSED") throw error;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    }
    throw new Error("the gateway did not answer");
  } finally {
    child.kill("SIGTERM");
  }
}

async function validate(doc, name) {
  if (doc.info.title !== "Serpio" || doc.info.version !== "1.1.3" || doc.basePath !== "/") {
    throw new Error(name + ": unexpected info block: " + JSON.stringify(doc.info));
  }
  const operations = Object.values(doc.paths).reduce((n, ops) => n + Object.keys(ops).length, 0);
  // The validator resolves the references in place: give it a copy.
  await SwaggerParser.validate(JSON.parse(JSON.stringify(doc)));
  console.log(name + ": valid Swagger 2.0 document: " + Object.keys(doc.paths).length + " paths, " + operations + " operations");
}

// The board's network area, and only it, is in the document.
function checkNetworkArea(doc, board) {
  const [present, absent] = board === "imx8" ? ["/netwarden/hostname", "/network/hostname"] : ["/network/hostname", "/netwarden/hostname"];
  if (!(present in doc.paths) || absent in doc.paths) {
    throw new Error(board + ": the document should hold " + present + " and not " + absent);
  }
}

async function main() {
  const args = process.argv.slice(2);
  if (args[0] === "--file") {
    await validate(JSON.parse(fs.readFileSync(args[1], "utf8")), args[1]);
    console.log("1 passed, 0 failed");
    return;
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "validate_doc."));
  try {
    const boards = ["rpi4", "imx8"];
    for (const board of boards) {
      const amplifierFile = path.join(folder, board + ".json");
      fs.writeFileSync(amplifierFile, JSON.stringify({ platform: board }));
      const doc = await fromBinary(args[1], args[3], amplifierFile);
      checkNetworkArea(doc, board);
      await validate(doc, board);
    }
    console.log(boards.length + " passed, 0 failed");
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error("invalid: " + error.message);
  process.exit(1);
});
