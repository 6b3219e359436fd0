// The VS Code side of the yub debugger: starts yub-dap for a launch (the adapter speaks the debug
// adapter protocol over its standard streams) or connects to a running yub --dap PORT for an
// attach, always on the loopback address.
'use strict';
const vscode = require('vscode');

function adapterprogram(configuration) {
    return configuration.adapterPath || vscode.workspace.getConfiguration('yub').get('adapterPath') || 'yub-dap';
}

const factory = {
    createDebugAdapterDescriptor(session) {
        const c = session.configuration;
        if (c.request === 'attach') return new vscode.DebugAdapterServer(Number(c.port), '127.0.0.1');
        return new vscode.DebugAdapterExecutable(adapterprogram(c), []);
    },
};

// F5 without a launch.json: the ROM of the open folder's build, with the folder as the sources'.
const provider = {
    resolveDebugConfiguration(folder, configuration) {
        const c = Object.assign({}, configuration);
        if (!c.type && !c.request && !c.name) {
            c.type = 'yub';
            c.request = 'launch';
            c.name = 'Debug the ROM in yub';
        }
        if (c.request === 'launch' && !c.program) {
            return vscode.window.showErrorMessage('yub: the launch configuration needs "program", the ROM file').then(() => undefined);
        }
        if (c.request === 'attach' && !c.port) {
            return vscode.window.showErrorMessage('yub: the attach configuration needs "port"').then(() => undefined);
        }
        if (!c.sourceDirectories && folder) c.sourceDirectories = [folder.uri.fsPath];
        return c;
    },
};

function activate(context) {
    context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('yub', factory));
    context.subscriptions.push(vscode.debug.registerDebugConfigurationProvider('yub', provider));
}

function deactivate() {}

module.exports = { activate, deactivate };
