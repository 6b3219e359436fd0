// The debug adapter through a client nobody here wrote: the DebugClient of
// @vscode/debugadapter-testsupport (from the npm registry) drives yub-dap over stdio and
// yub-headless --dap over TCP, through whole sessions on a C program SDCC built with its debug file.
// Run by run.sh, which installs the client; the environment names the programs and the ROM.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const cp = require('node:child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const DAP = process.env.YUB_DAP;
const HEADLESS = process.env.YUB_HEADLESS;
const ROM = process.env.YUB_DAP_ROM;
const SRC = process.env.YUB_DAP_SRC;
const DESKTOP = process.env.YUB_DESKTOP;
if (!DAP || !HEADLESS || !ROM || !SRC) throw new Error('YUB_DAP, YUB_HEADLESS, YUB_DAP_ROM and YUB_DAP_SRC must name the programs, the ROM and its source folder (run.sh under ctest sets them)');
const SOURCE = path.join(SRC, 'game.c');

// The lines the test stops on, found by their markers in the C file.
const lines = {};
fs.readFileSync(SOURCE, 'utf8').split('\n').forEach((text, i) => {
    const m = text.match(/\/\/ @([a-z-]+)/);
    if (m) lines[m[1]] = i + 1;
});

// A copy of the ROM with its debug files in a folder of the test's own: the battery file the
// program saves goes beside it.
function romcopy() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'yub-dap-test-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    for (const ext of ['.gb', '.cdb', '.noi']) fs.copyFileSync(ROM.replace(/\.gb$/, ext), path.join(dir, 'game' + ext));
    return { dir, rom: path.join(dir, 'game.gb'), sav: path.join(dir, 'game.sav') };
}

function newclient() {
    const dc = new DebugClient(DAP, '', 'yub');
    dc.defaultTimeout = 20000;
    return dc;
}

async function top(dc) {
    const st = await dc.stackTraceRequest({ threadId: 1 });
    return st.body.stackFrames;
}

async function evaluate(dc, expression, frameId) {
    const r = await dc.evaluateRequest({ expression, frameId, context: 'watch' });
    return r.body.result;
}

// The variables of a scope or a value by name.
async function children(dc, reference) {
    const r = await dc.variablesRequest({ variablesReference: reference });
    return Object.fromEntries(r.body.variables.map((v) => [v.name, v]));
}

async function stopped(dc, action) {
    const wait = dc.waitForEvent('stopped');
    const start = process.hrtime.bigint();
    await action();
    const event = await wait;
    return { event, ms: Number(process.hrtime.bigint() - start) / 1e6 };
}

function exited(child) {
    return new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
        else child.once('exit', (code) => resolve(code));
    });
}

test('a whole session over stdio on a C program', async () => {
    const { rom, sav } = romcopy();
    const dc = newclient();
    const output = [];
    dc.on('output', (e) => output.push(e.body));
    await dc.start();
    const launched = process.hrtime.bigint();

    // Breakpoint on a C line, hit: the first stop.
    await dc.hitBreakpoint({ program: rom, sourceDirectories: [SRC] }, { path: SOURCE, line: lines.move });
    const firststop = Number(process.hrtime.bigint() - launched) / 1e6;
    console.log(`figure: launch to the first stop ${firststop.toFixed(1)} ms`);

    let frames = await top(dc);
    assert.strictEqual(frames[0].name, 'main');
    assert.strictEqual(frames[0].line, lines.move);
    assert.strictEqual(path.basename(frames[0].source.path), 'game.c');
    const moveaddress = frames[0].instructionPointerReference;

    // Locals and globals with their C types; the struct expanded, its array member too.
    const scopes = (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes;
    const scope = Object.fromEntries(scopes.map((s) => [s.name, s.variablesReference]));
    const locals = await children(dc, scope.Locals);
    assert.strictEqual(locals.history.type, 'unsigned char[4]');
    assert.strictEqual(locals.round.value, '<optimised away>');
    const globals = await children(dc, scope.Globals);
    assert.strictEqual(globals.score.value, '0');
    assert.strictEqual(globals.score.type, 'unsigned int');
    const player = await children(dc, globals.player.variablesReference);
    assert.deepStrictEqual([player.x.value, player.y.value, player.speed.value], ['10', '20', '0']);
    assert.strictEqual(player.speed.type, 'int');
    const tiles = await children(dc, player.tiles.variablesReference);
    assert.strictEqual(tiles['[2]'].value, '7');
    // A pointer to the struct: its value is the struct's address, and it expands to what it points at.
    assert.strictEqual(globals.current.type, 'struct __00000000*');
    assert.strictEqual(globals.current.value, globals.player.memoryReference);
    const pointee = await children(dc, globals.current.variablesReference);
    assert.strictEqual((await children(dc, pointee['*current'].variablesReference)).x.value, '10');
    assert.strictEqual(await evaluate(dc, 'current->tiles[2]', frames[0].id), '7');
    const registers = await children(dc, scope.Registers);
    assert.match(registers.SP.value, /^0x[0-9A-F]{4}$/);
    const io = await children(dc, scope['I/O registers']);
    assert.ok('LCDC' in io || 'LY' in io, Object.keys(io).join(' '));
    // The memory areas, each a reference the memory view reads: the cartridge's entry in ROM0.
    const areas = await children(dc, scope.Memory);
    assert.strictEqual(areas.WRAM0.memoryReference, '0xC000');
    const entry = await dc.customRequest('readMemory', { memoryReference: areas.ROM0.memoryReference, offset: 0x100, count: 2 });
    assert.deepStrictEqual([...Buffer.from(entry.body.data, 'base64')], [0x00, 0xc3]); // nop; jp init

    // The debug message of say_hello and the serial port's text, both before the loop, came as output.
    assert.ok(output.some((o) => o.category === 'console' && o.output.includes('hello from C')), JSON.stringify(output));
    assert.ok(output.some((o) => o.category === 'stdout' && o.output === 'score keeper ready\n'), JSON.stringify(output));

    // Step into move_player, out again, then over the call to add_points.
    let s = await stopped(dc, () => dc.stepInRequest({ threadId: 1 }));
    assert.strictEqual(s.event.body.reason, 'step');
    frames = await top(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].line], ['move_player', lines['move-first']]);
    assert.deepStrictEqual([frames[1].name, frames[1].line], ['main', lines.move]);
    await stopped(dc, () => dc.stepOutRequest({ threadId: 1 }));
    frames = await top(dc);
    assert.strictEqual(frames[0].name, 'main');
    assert.strictEqual(await evaluate(dc, 'player.x', frames[0].id), '11');
    s = await stopped(dc, () => dc.nextRequest({ threadId: 1 }));
    console.log(`figure: step over a C line ${s.ms.toFixed(1)} ms`);
    frames = await top(dc);
    assert.strictEqual(frames[0].name, 'main');
    assert.ok(frames[0].line > lines.move && frames[0].line <= lines.round, `line ${frames[0].line}`);
    assert.strictEqual(await evaluate(dc, 'score', frames[0].id), '10'); // add_points(0, 5) ran

    // Around the loop once more: the local array on the stack holds the first round.
    await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    frames = await top(dc);
    assert.strictEqual(frames[0].line, lines.move);
    assert.strictEqual(await evaluate(dc, 'history[1]', frames[0].id), '1');
    assert.strictEqual(await evaluate(dc, 'player.tiles[2]', frames[0].id), '7');
    assert.strictEqual(await evaluate(dc, 'A', frames[0].id).then(() => 'ok'), 'ok'); // the debugger's own

    // A function breakpoint by C name; the register parameter at entry.
    await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [] });
    const fb = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'add_points' }] });
    assert.ok(fb.body.breakpoints[0].verified);
    s = await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(s.event.body.reason, 'function breakpoint');
    frames = await top(dc);
    assert.deepStrictEqual(frames.slice(0, 2).map((f) => f.name), ['add_points', 'main']);
    assert.strictEqual(await evaluate(dc, 'base', frames[0].id), '10');
    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });

    // setVariable on a global, read back through memory.
    const g = await children(dc, (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes.find((x) => x.name === 'Globals').variablesReference);
    const set = await dc.setVariableRequest({ variablesReference: (await dc.scopesRequest({ frameId: frames[0].id })).body.scopes.find((x) => x.name === 'Globals').variablesReference, name: 'frames', value: '200' });
    assert.strictEqual(set.body.value, '200');
    const mem = await dc.customRequest('readMemory', { memoryReference: g.frames.memoryReference, count: 1 });
    assert.strictEqual(Buffer.from(mem.body.data, 'base64')[0], 200);

    // The disassembly around the PC names the function.
    const dis = await dc.disassembleRequest({ memoryReference: frames[0].instructionPointerReference, instructionCount: 3 });
    assert.strictEqual(dis.body.instructions.length, 3);
    assert.strictEqual(dis.body.instructions[0].symbol, 'add_points');
    const sources = await dc.customRequest('loadedSources', {});
    assert.ok(sources.body.sources.some((x) => x.path === SOURCE));

    // A data breakpoint on a global stops at the write, before it is done.
    const info = await dc.dataBreakpointInfoRequest({ name: 'frames' });
    assert.ok(info.body.dataId);
    const db = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId, accessType: 'write' }] });
    assert.ok(db.body.breakpoints[0].verified);
    s = await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(s.event.body.reason, 'data breakpoint');
    frames = await top(dc);
    assert.strictEqual(frames[0].line, lines.frames);
    assert.strictEqual(await evaluate(dc, 'frames', frames[0].id), '200'); // not yet written
    await dc.setDataBreakpointsRequest({ breakpoints: [] });

    // The echo RAM check as an exception filter stops at the planted write, with its text.
    await dc.setExceptionBreakpointsRequest({ filters: ['echo'] });
    s = await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(s.event.body.reason, 'exception');
    assert.match(s.event.body.text, /echo/i);
    assert.match((await dc.exceptionInfoRequest({ threadId: 1 })).body.description, /echo/i);
    frames = await top(dc);
    assert.strictEqual(frames[0].line, lines.echo);

    // An instruction breakpoint (the disassembly view's) and a memory write the program then reads.
    await dc.setExceptionBreakpointsRequest({ filters: [] });
    const ib = await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: moveaddress }] });
    assert.ok(ib.body.breakpoints[0].verified);
    s = await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(s.event.body.reason, 'instruction breakpoint');
    frames = await top(dc);
    assert.strictEqual(frames[0].line, lines.move);
    const y = (await dc.evaluateRequest({ expression: 'player.y', frameId: frames[0].id, context: 'hover' })).body;
    const wrote = await dc.customRequest('writeMemory', { memoryReference: y.memoryReference, data: Buffer.from([99]).toString('base64') });
    assert.strictEqual(wrote.body.bytesWritten, 1);
    assert.strictEqual(await evaluate(dc, 'player.y', frames[0].id), '99');
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });

    // Disconnect: the adapter ends, and the battery RAM the program wrote is in its file.
    const child = dc['_adapterProcess'];
    await dc.disconnectRequest({});
    assert.strictEqual(await exited(child), 0);
    const saved = fs.readFileSync(sav);
    assert.deepStrictEqual([saved[0], saved[1]], [0x5a, 3]);
});

// Starts a program that serves one client on a free port; resolves to the port it prints.
function listening(server) {
    return new Promise((resolve, reject) => {
        let text = '';
        server.stdout.on('data', (d) => {
            text += d;
            const m = text.match(/dap: listening on (\d+)/);
            if (m) resolve(Number(m[1]));
        });
        server.once('exit', () => reject(new Error('the server ended: ' + text)));
    });
}

test('yub-headless --dap: attach over TCP, and a client that vanishes', async () => {
    const { rom, sav } = romcopy();
    const server = cp.spawn(HEADLESS, ['--dap', '0', rom], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await listening(server);
    const dc = newclient();
    await dc.start(port);
    await dc.initializeRequest({ adapterID: 'yub', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path' });
    const initialized = dc.waitForEvent('initialized');
    await dc.attachRequest({ sourceDirectories: [SRC] });
    await initialized;
    const bp = await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [{ line: lines.echo }] });
    assert.ok(bp.body.breakpoints[0].verified);
    const s = await stopped(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(s.event.body.reason, 'breakpoint');
    const frames = await top(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].line], ['main', lines.echo]);
    // Hit conditions: the third time round is round 3 + 4 * 2 = 11 (round counts on through 255).
    await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [{ line: lines.round, hitCondition: '3' }] });
    await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(await evaluate(dc, 'frames', (await top(dc))[0].id), '5'); // rounds 3, 4, 5: the third hit
    // A condition in the debugger's syntax, on the byte of a global: it stops when it becomes true.
    const where = (await dc.evaluateRequest({ expression: 'frames', frameId: (await top(dc))[0].id, context: 'watch' })).body.memoryReference;
    const cond = await dc.setBreakpointsRequest({
        source: { path: SOURCE },
        breakpoints: [{ line: lines.round, condition: `(${where.replace('0x', '')})=$07` }, { line: lines.frames, condition: 'A=' }],
    });
    assert.ok(cond.body.breakpoints[0].verified);
    assert.strictEqual(cond.body.breakpoints[1].verified, false);
    assert.match(cond.body.breakpoints[1].message, /invalid condition/);
    await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    const frames2 = await top(dc);
    assert.strictEqual(frames2[0].line, lines.round);
    assert.strictEqual(await evaluate(dc, 'frames', frames2[0].id), '7');
    // The client goes without a word: the server saves the battery file and ends.
    dc['_socket'].destroy();
    assert.strictEqual(await exited(server), 0);
    assert.strictEqual(fs.readFileSync(sav)[0], 0x5a);
});

test('yub --dap: the desktop window debugged while it shows the game', { skip: DESKTOP ? false : 'no desktop program (YUB_DESKTOP)' }, async () => {
    const { dir, rom, sav } = romcopy();
    const env = Object.assign({}, process.env, { QT_QPA_PLATFORM: 'offscreen', SDL_AUDIODRIVER: 'dummy', YUB_SETTINGS: path.join(dir, 'yub.ini') });
    const desktop = cp.spawn(DESKTOP, ['--dap', '0', rom], { stdio: ['ignore', 'pipe', 'inherit'], env });
    const port = await listening(desktop);
    const dc = newclient();
    await dc.start(port);
    await dc.initializeRequest({ adapterID: 'yub', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path' });
    await assert.rejects(dc.launchRequest({ program: rom }), /use attach/);
    // The window may not have loaded the game yet: attach once it has.
    for (let tries = 0; ; ++tries) {
        try {
            await dc.attachRequest({ sourceDirectories: [SRC] });
            break;
        } catch (e) {
            if (tries > 100 || !/no ROM/.test(e.message)) throw e;
            await new Promise((r) => setTimeout(r, 50));
        }
    }
    await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [{ line: lines.move }] });
    let s = await stopped(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(s.event.body.reason, 'breakpoint');
    let frames = await top(dc);
    assert.deepStrictEqual([frames[0].name, frames[0].line], ['main', lines.move]);
    s = await stopped(dc, () => dc.nextRequest({ threadId: 1 }));
    frames = await top(dc);
    assert.ok(frames[0].line > lines.move && frames[0].line <= lines.round, `line ${frames[0].line}`);
    await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [] });
    await dc.setExceptionBreakpointsRequest({ filters: ['echo'] });
    s = await stopped(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(s.event.body.reason, 'exception');
    assert.strictEqual((await top(dc))[0].line, lines.echo);
    // The client leaves; the window plays on, and its close saves the battery file as always.
    await dc.disconnectRequest({});
    await new Promise((r) => setTimeout(r, 200));
    assert.strictEqual(desktop.exitCode, null);
    desktop.kill('SIGTERM');
    assert.strictEqual(await exited(desktop), 0);
    assert.strictEqual(fs.readFileSync(sav)[0], 0x5a);
});

test('launch attributes: stop on entry, the model and settings by name', async () => {
    const { rom } = romcopy();
    const dc = newclient();
    await dc.start();
    await dc.initializeRequest({ adapterID: 'yub', linesStartAt1: true });
    await assert.rejects(dc.launchRequest({ program: rom, settings: { NoSuchSetting: 1 } }), /unknown setting NoSuchSetting/);
    await assert.rejects(dc.launchRequest({ program: rom, model: 'gba' }), /model must be/);
    await dc.launchRequest({ program: rom, stopOnEntry: true, model: 'cgb', settings: { BootromEnabled: 0 } });
    const s = await stopped(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(s.event.body.reason, 'entry');
    const frames = await top(dc);
    // The cartridge's entry, an assembly line of the start-up module, whose file is not in the
    // ROM's folder and no source folder was named: the frame says so.
    assert.strictEqual(frames[0].instructionPointerReference, '0x0100');
    assert.deepStrictEqual(frames[0].source, { name: 'crt0', presentationHint: 'deemphasize' });
    // A colour console starts with A = 0x11.
    assert.strictEqual(await evaluate(dc, 'A', frames[0].id), '$11');
    const child = dc['_adapterProcess'];
    await dc.disconnectRequest({});
    assert.strictEqual(await exited(child), 0);
});

test('a signal to the adapter ends the session and saves the battery file', async () => {
    const { rom, sav } = romcopy();
    const dc = newclient();
    await dc.start();
    await dc.hitBreakpoint({ program: rom, sourceDirectories: [SRC] }, { path: SOURCE, line: lines.echo });
    const terminated = dc.waitForEvent('terminated');
    const child = dc['_adapterProcess'];
    child.kill('SIGTERM');
    await terminated;
    assert.strictEqual(await exited(child), 0);
    assert.strictEqual(fs.readFileSync(sav)[0], 0x5a);
});

test('bad input: damaged debug file, unknown and misplaced requests', async () => {
    const { dir, rom } = romcopy();
    const dc = newclient();
    const output = [];
    dc.on('output', (e) => output.push(e.body.output));
    await dc.start();
    await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /initialize first/);
    await dc.initializeRequest({ adapterID: 'yub', linesStartAt1: true });
    await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /launch/);
    await assert.rejects(dc.customRequest('frobnicate', {}), /unknown request 'frobnicate'/);
    await assert.rejects(dc.launchRequest({ program: path.join(dir, 'missing.gb') }), /cannot read ROM/);
    // A truncated and damaged debug file: what could be read is kept, the rest is said.
    const cdb = fs.readFileSync(path.join(dir, 'game.cdb'), 'utf8');
    const damaged = path.join(dir, 'damaged.cdb');
    fs.writeFileSync(damaged, 'Q:nonsense\nS:G$x$0_0$0({1}SC:U\n' + cdb.slice(0, Math.floor(cdb.length / 2)));
    await dc.launchRequest({ program: rom, debugFiles: [damaged], sourceDirectories: [SRC] });
    await assert.rejects(dc.launchRequest({ program: rom }), /already running/);
    assert.ok(output.some((o) => o.includes('debug file: line 1: unknown record kind')), output.join(''));
    // No code on or after a line past the end.
    const bp = await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [{ line: 1000 }] });
    assert.strictEqual(bp.body.breakpoints.length, 1);
    assert.strictEqual(bp.body.breakpoints[0].verified, false);
    await dc.configurationDoneRequest();
    await assert.rejects(dc.configurationDoneRequest(), /already/);
    await assert.rejects(dc.stackTraceRequest({ threadId: 1 }), /running/);
    await assert.rejects(dc.nextRequest({ threadId: 1 }), /running/);
    const p = await stopped(dc, () => dc.pauseRequest({ threadId: 1 }));
    assert.strictEqual(p.event.body.reason, 'pause');
    // Going back: an instruction stepped, then a step back stands where the step started.
    const pcnow = async () => (await dc.evaluateRequest({ expression: 'PC', frameId: (await top(dc))[0].id, context: 'watch' })).body.result;
    const before = await pcnow();
    await stopped(dc, () => dc.stepInRequest({ threadId: 1, granularity: 'instruction' }));
    assert.notStrictEqual(await pcnow(), before);
    const back = await stopped(dc, () => dc.stepBackRequest({ threadId: 1 }));
    assert.strictEqual(back.event.body.reason, 'step');
    assert.strictEqual(await pcnow(), before);
    await assert.rejects(dc.variablesRequest({ variablesReference: 9999 }), /no variables/);
    await assert.rejects(dc.evaluateRequest({ expression: '(((', frameId: 1 }), /cannot evaluate/);
    const child = dc['_adapterProcess'];
    await dc.terminateRequest({});
    await dc.disconnectRequest({});
    assert.strictEqual(await exited(child), 0);
});
