// Every wire type, generated from the protocol's JSON Schemas, under one name.
export type * from './generated/input.js';
export type * from './generated/output.js';
