import { bootstrapApplication } from '@angular/platform-browser';
import { setAssetPath as setIonicAssetPath } from '@ionic/core/components';
import { setAssetPath as setIoniconsAssetPath } from 'ionicons/components';

import { AppComponent } from './app/app.component';
import { appConfig } from './app/app.config';

// Ionic components and ionicons each resolve their assets (e.g. /svg/*.svg) from their own
// base path; both must point at the document base or icons stay blank.
setIonicAssetPath(document.baseURI);
setIoniconsAssetPath(document.baseURI);

bootstrapApplication(AppComponent, appConfig).catch((err) => console.error(err));
