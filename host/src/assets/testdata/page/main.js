import './util.js';
export const start = 1;console.log(start);
