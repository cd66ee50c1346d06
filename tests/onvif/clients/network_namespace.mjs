// What the discovery scripts share inside their network namespace of their
// own (discovery.test.mjs starts each with `unshare -n`), where only
// loopback exists: multicast on loopback, and Probes as clients write them.
import { execFileSync } from 'node:child_process';

export const GROUP = '239.255.255.250';
export const PORT = 3702;

// Loopback carries multicast here: nothing leaves the namespace.
export function loopbackMulticast() {
  for (const args of [['link', 'set', 'lo', 'up'], ['link', 'set', 'lo', 'multicast', 'on'],
    ['route', 'add', '239.0.0.0/8', 'dev', 'lo']])
    execFileSync('ip', args);
}

export function probe(messageId) {
  return '<?xml version="1.0" encoding="utf-8"?><s:Envelope ' +
    'xmlns:s="http://www.w3.org/2003/05/soap-envelope" ' +
    'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" ' +
    'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header>' +
    `<a:MessageID>${messageId}</a:MessageID>` +
    '<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>' +
    '<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>' +
    '</s:Header><s:Body><d:Probe/></s:Body></s:Envelope>';
}
