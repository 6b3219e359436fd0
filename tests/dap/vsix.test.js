// The packaged VS Code extension: the .vsix holds the extension, its package.json declares the
// "yub" debugger with launch and attach attributes whose schema VS Code can use, and its code, run
// against a stand-in for VS Code's API, starts yub-dap for a launch and connects for an attach.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const Module = require('node:module');

const VSIX = process.env.YUB_VSIX;
if (!VSIX) throw new Error('YUB_VSIX must name the packaged extension (vsix.sh sets it)');

// A .vsix is a zip file: Python's zipfile (a dependency of the build) unpacks it.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'yub-vsix-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
cp.execFileSync('python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])', VSIX, dir]);
const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'extension', 'package.json'), 'utf8'));

const schematypes = new Set(['string', 'number', 'integer', 'boolean', 'array', 'object', 'null']);

// The parts of JSON Schema that VS Code reads for launch.json: types, items, enums and defaults.
function checkschema(name, schema) {
    const types = [].concat(schema.type);
    assert.ok(types.length > 0 && types.every((t) => schematypes.has(t)), `${name}: type ${schema.type}`);
    if (schema.description !== undefined) assert.strictEqual(typeof schema.description, 'string', name);
    if (types.includes('array')) checkschema(name + '[]', schema.items);
    if (schema.additionalProperties) checkschema(name + '.*', schema.additionalProperties);
    if (schema.enum) {
        assert.ok(Array.isArray(schema.enum) && schema.enum.length > 0, name);
        if (schema.default !== undefined) assert.ok(schema.enum.includes(schema.default), `${name}: default not in enum`);
    }
    if (schema.default !== undefined && !types.includes('array') && !types.includes('object'))
        assert.ok(types.includes(typeof schema.default), `${name}: default ${schema.default} is not ${types}`);
}

test('the package declares the yub debugger with valid launch attributes', () => {
    assert.ok(fs.existsSync(path.join(dir, 'extension.vsixmanifest')));
    assert.ok(fs.existsSync(path.join(dir, 'extension', manifest.main)), manifest.main);
    assert.ok(manifest.engines && manifest.engines.vscode);
    assert.ok(manifest.activationEvents.includes('onDebugResolve:yub'));
    const debuggers = manifest.contributes.debuggers;
    const yub = debuggers.find((d) => d.type === 'yub');
    assert.ok(yub, 'no debugger of type yub');
    for (const request of ['launch', 'attach']) {
        const attrs = yub.configurationAttributes[request];
        assert.ok(attrs, request);
        for (const [name, schema] of Object.entries(attrs.properties)) checkschema(`${request}.${name}`, schema);
        for (const r of attrs.required) assert.ok(r in attrs.properties, `${request} requires unknown ${r}`);
    }
    assert.deepStrictEqual(yub.configurationAttributes.launch.required, ['program']);
    for (const c of yub.initialConfigurations) {
        assert.strictEqual(c.type, 'yub');
        for (const r of yub.configurationAttributes[c.request].required) assert.ok(r in c, r);
    }
    const snippets = yub.configurationSnippets.map((s) => s.body);
    assert.ok(snippets.length >= 3);
    for (const body of snippets) {
        assert.strictEqual(body.type, 'yub');
        for (const key of Object.keys(body)) if (!['type', 'request', 'name'].includes(key)) assert.ok(key in yub.configurationAttributes[body.request].properties, key);
    }
    assert.ok(manifest.contributes.breakpoints.some((b) => b.language === 'c'));
});

test('the extension starts yub-dap for a launch and connects for an attach', async () => {
    const registered = {};
    class DebugAdapterExecutable { constructor(command, args) { Object.assign(this, { command, args }); } }
    class DebugAdapterServer { constructor(port, host) { Object.assign(this, { port, host }); } }
    const vscode = {
        DebugAdapterExecutable,
        DebugAdapterServer,
        debug: {
            registerDebugAdapterDescriptorFactory: (type, f) => ((registered.factory = [type, f]), { dispose() {} }),
            registerDebugConfigurationProvider: (type, p) => ((registered.provider = [type, p]), { dispose() {} }),
        },
        workspace: { getConfiguration: () => ({ get: () => '/opt/yub/bin/yub-dap' }) },
        window: { showErrorMessage: (m) => Promise.resolve((registered.error = m)) },
    };
    const load = Module._load;
    Module._load = function (request, ...rest) {
        return request === 'vscode' ? vscode : load.call(this, request, ...rest);
    };
    try {
        const extension = require(path.join(dir, 'extension', manifest.main));
        const context = { subscriptions: [] };
        extension.activate(context);
        assert.strictEqual(context.subscriptions.length, 2);
        const [type, factory] = registered.factory;
        assert.strictEqual(type, 'yub');
        const launch = factory.createDebugAdapterDescriptor({ configuration: { type: 'yub', request: 'launch', program: 'game.gb' } });
        assert.ok(launch instanceof DebugAdapterExecutable);
        assert.strictEqual(launch.command, '/opt/yub/bin/yub-dap');
        const own = factory.createDebugAdapterDescriptor({ configuration: { request: 'launch', adapterPath: '/x/yub-dap' } });
        assert.strictEqual(own.command, '/x/yub-dap');
        const attach = factory.createDebugAdapterDescriptor({ configuration: { type: 'yub', request: 'attach', port: 4711 } });
        assert.ok(attach instanceof DebugAdapterServer);
        assert.deepStrictEqual([attach.port, attach.host], [4711, '127.0.0.1']);

        const provider = registered.provider[1];
        const folder = { uri: { fsPath: '/home/dev/game' } };
        const resolved = await provider.resolveDebugConfiguration(folder, { type: 'yub', request: 'launch', name: 'x', program: 'a.gb' });
        assert.deepStrictEqual(resolved.sourceDirectories, ['/home/dev/game']);
        assert.strictEqual(await provider.resolveDebugConfiguration(folder, { type: 'yub', request: 'launch', name: 'x' }), undefined);
        assert.match(registered.error, /needs "program"/);
    } finally {
        Module._load = load;
    }
});
