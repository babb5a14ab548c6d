/** How this build of the client runs: a production desktop application. */
export const appMode = { production: true, platform: 'desktop' } as const;
